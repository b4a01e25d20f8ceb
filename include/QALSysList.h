// Abstract doubly linked list of untyped items with one built-in cursor. The list never
// stores the caller's pointer: a subclass copies an item in (ChildCopyItem), destroys a
// stored copy (ChildDeleteItem) and compares a stored copy with an item
// (ChildCompareItem). The list owns its element records and the stored copies. Not
// copyable; no locking: owners that share a list guard it themselves.
//
//  kind  Add                              GetNext / GetPrevious   GetLast
//   1    in order by ChildCompareItem     stop at the ends        tail
//   2    appends (any other value too)    stop at the ends        tail
//   3    in order (as 1)                  stop at the ends        tail
//   4    appends                          wrap around             head
//   5    in order                         wrap around             head
//
// Ordered adds insert before the first element whose stored copy compares below the new
// item (ChildCompareItem(stored, item) < 0): the list runs from high to low and equal
// items keep their insertion order.
//
// Subclasses call removeall() in their own destructor, while their hooks still exist. A
// subclass that forgets leaks its stored copies but does not crash: the base destructor
// releases the element records without calling a hook.
#pragma once

#include "VEKTypes.h"

class VEK_EXPORT QALSysList {
 public:
  enum QALSysListType : int {
    QALSysListOrdered = 1,
    QALSysListAppend = 2,
    QALSysListSorted = 3,
    QALSysListCircular = 4,
    QALSysListCircularOrdered = 5,
  };

  // One element record; its first field is the stored copy, so a pointer to the record
  // also reads as a pointer to the stored item.
  struct QALSysListElementStruct {
    void* item;
    QALSysListElementStruct* next;
    QALSysListElementStruct* previous;
  };

  explicit QALSysList(QALSysListType type = QALSysListAppend, bool allowDuplicates = true);
  virtual ~QALSysList();
  QALSysList(const QALSysList&) = delete;
  QALSysList& operator=(const QALSysList&) = delete;

  // Stores a copy of a non-null item; returns its element record, or null for a null
  // item, a refused duplicate or exhausted memory (the list is then unchanged).
  void* Add(const void* item);
  // Cursor operations: each returns the stored item the cursor moves to, null at the end
  // (and for an element whose stored copy is null).
  void* GetFirst() {
    m_cursor = m_head;
    return m_cursor ? m_cursor->item : nullptr;
  }
  void* GetLast() {
    m_cursor = Wraps() ? m_head : m_tail;
    return m_cursor ? m_cursor->item : nullptr;
  }
  void* GetNext() {
    if (!m_cursor) return nullptr;
    m_cursor = m_cursor->next;
    if (!m_cursor && Wraps()) m_cursor = m_head;
    return m_cursor ? m_cursor->item : nullptr;
  }
  void* GetPrevious() {
    if (!m_cursor) return nullptr;
    m_cursor = m_cursor->previous;
    if (!m_cursor && Wraps()) m_cursor = m_tail;
    return m_cursor ? m_cursor->item : nullptr;
  }
  // The stored item at the head or the tail; the cursor does not move.
  void* Head() const { return m_head ? m_head->item : nullptr; }
  void* Tail() const { return m_tail ? m_tail->item : nullptr; }
  unsigned int Count() const { return m_count; }
  // Removes the element at that position from the head; nothing at or past the count.
  void Remove(unsigned int index);
  // Removes the first element from the head whose stored copy compares equal to item.
  void Remove(const void* item);

 protected:
  virtual void* ChildCopyItem(const void* item) const = 0;
  virtual void ChildDeleteItem(void* stored) const = 0;
  virtual int ChildCompareItem(const void* stored, const void* item) const = 0;

  // Destroys every element from the tail to the head, each copy through ChildDeleteItem.
  void removeall();

  // The element records, for subclasses that walk the list without moving the cursor.
  QALSysListElementStruct* HeadElement() const { return m_head; }
  QALSysListElementStruct* TailElement() const { return m_tail; }

 private:
  bool Ordered() const;
  bool Wraps() const { return m_type == QALSysListCircular || m_type == QALSysListCircularOrdered; }
  // A new record holding the copy of item; null when it cannot be allocated.
  QALSysListElementStruct* NewElement(const void* item);
  QALSysListElementStruct* addtail(const void* item);
  QALSysListElementStruct* addhead(const void* item);
  QALSysListElementStruct* addbefore(const void* item, QALSysListElementStruct* element);
  QALSysListElementStruct* addafter(const void* item, QALSysListElementStruct* element);
  QALSysListElementStruct* removehead();
  QALSysListElementStruct* removetail();
  QALSysListElementStruct* removeat(QALSysListElementStruct* element);
  // Unlinks and releases one record, destroying its copy.
  void Unlink(QALSysListElementStruct* element);

  QALSysListElementStruct* m_head = nullptr;
  QALSysListElementStruct* m_tail = nullptr;
  unsigned int m_count = 0;
  QALSysListElementStruct* m_cursor = nullptr;
  QALSysListType m_type;
  bool m_allowDuplicates;
};
