// A QALSysList that takes the items it is given as its stored copies (the caller makes
// them), so that a failed insertion leaves nothing half made: the caller still owns the
// item and releases it. The list releases stored items with its deleter.
#pragma once

#include "QALSysList.h"

namespace vek::internal {

class QALSysAdoptingList final : public QALSysList {
 public:
  using Deleter = void (*)(void* item);
  // Zero when equal; negative when the stored item sorts below the new one (ordered kinds).
  using Comparer = int (*)(const void* stored, const void* item);

  explicit QALSysAdoptingList(Deleter deleter, QALSysListType type = QALSysListAppend,
                              Comparer comparer = nullptr)
      : QALSysList(type, true), m_deleter(deleter), m_comparer(comparer) {}
  ~QALSysAdoptingList() override { removeall(); }

  // false when the element could not be allocated (the caller keeps the item).
  bool Adopt(void* item) { return Add(item) != nullptr; }
  void Clear() { removeall(); }
  QALSysListElementStruct* First() const { return HeadElement(); }
  QALSysListElementStruct* Last() const { return TailElement(); }
  bool Holds(const void* item) const {
    for (QALSysListElementStruct* e = First(); e; e = e->next)
      if (e->item == item) return true;
    return false;
  }
  // Removes (and releases) the element that stores exactly this item.
  void Drop(const void* item) {
    unsigned int i = 0;
    for (QALSysListElementStruct* e = First(); e; e = e->next, ++i) {
      if (e->item == item) {
        Remove(i);
        return;
      }
    }
  }

 protected:
  void* ChildCopyItem(const void* item) const override { return const_cast<void*>(item); }
  void ChildDeleteItem(void* stored) const override { m_deleter(stored); }
  int ChildCompareItem(const void* stored, const void* item) const override {
    return m_comparer ? m_comparer(stored, item) : (stored == item ? 0 : 1);
  }

 private:
  Deleter m_deleter;
  Comparer m_comparer;
};

}  // namespace vek::internal
