/*
 * Keeps a doubly linked list of heap records whose items are copied, compared and released through
 * the Child hooks of a subclass. Insertions create their record in NewElement and removals end in
 * Unlink, which keeps the count and both ends in step. Add chooses the position from the list kind
 * and the comparison results. A subclass that owns its items has to call removeall in its own
 * destructor, while its hooks can still be reached.
 */
#include "QALSysList.h"

#include "platform/base.h"

using Element = QALSysList::QALSysListElementStruct;

QALSysList::QALSysList(QALSysListType type, bool allowDuplicates)
    : m_type(type), m_allowDuplicates(allowDuplicates) {}

QALSysList::~QALSysList() {
  // The subclass's hooks are gone by now: release the records only. A subclass that
  // emptied the list in its destructor leaves nothing here.
  for (Element* e = m_head; e;) {
    Element* next = e->next;
    vekplat::Free(e);
    e = next;
  }
}

bool QALSysList::Ordered() const {
  return m_type == QALSysListOrdered || m_type == QALSysListSorted ||
         m_type == QALSysListCircularOrdered;
}

// The count goes up before the record is linked, so the caller must link it at once. If the
// allocation fails, the copy hook is not called and the count stays as it was.
Element* QALSysList::NewElement(const void* item) {
  auto* e = static_cast<Element*>(vekplat::Alloc(sizeof(Element)));
  if (!e) return nullptr;
  e->item = ChildCopyItem(item);
  e->next = nullptr;
  e->previous = nullptr;
  ++m_count;
  return e;
}

Element* QALSysList::addtail(const void* item) {
  Element* e = NewElement(item);
  if (!e) return nullptr;
  e->previous = m_tail;
  if (m_tail)
    m_tail->next = e;
  else
    m_head = e;
  m_tail = e;
  return e;
}

Element* QALSysList::addhead(const void* item) {
  Element* e = NewElement(item);
  if (!e) return nullptr;
  e->next = m_head;
  if (m_head)
    m_head->previous = e;
  else
    m_tail = e;
  m_head = e;
  return e;
}

Element* QALSysList::addbefore(const void* item, Element* element) {
  // Null means the front here. The head takes the same path because it has no previous record to
  // relink.
  if (!element || element == m_head) return addhead(item);
  Element* e = NewElement(item);
  if (!e) return nullptr;
  e->next = element;
  e->previous = element->previous;
  element->previous->next = e;
  element->previous = e;
  return e;
}

Element* QALSysList::addafter(const void* item, Element* element) {
  if (!element || element == m_tail) return addtail(item);
  Element* e = NewElement(item);
  if (!e) return nullptr;
  e->previous = element;
  e->next = element->next;
  element->next->previous = e;
  element->next = e;
  return e;
}

void QALSysList::Unlink(Element* element) {
  if (element->previous)
    element->previous->next = element->next;
  else
    m_head = element->next;
  if (element->next)
    element->next->previous = element->previous;
  else
    m_tail = element->previous;
  // A cursor left on this record would dangle after the Free below.
  if (m_cursor == element) m_cursor = nullptr;
  --m_count;
  if (element->item) ChildDeleteItem(element->item);
  vekplat::Free(element);
}

Element* QALSysList::removehead() {
  // Unlink moves m_head, so the value returned is the new head, or null once the list is empty.
  if (m_head) Unlink(m_head);
  return m_head;
}

Element* QALSysList::removetail() {
  if (m_tail) Unlink(m_tail);
  return m_tail;
}

Element* QALSysList::removeat(Element* element) {
  if (!element) return nullptr;
  Element* next = element->next;
  Unlink(element);
  return next;
}

void* QALSysList::Add(const void* item) {
  if (!item) return nullptr;
  if (Ordered()) {
    for (m_cursor = m_head; m_cursor; m_cursor = m_cursor->next) {
      if (!m_cursor->item) continue;
      const int r = ChildCompareItem(m_cursor->item, item);
      // A negative result puts the new item in front of the stored one. Equal items are passed
      // over when duplicates are allowed: with results 1, 0, -1 the new item lands between the
      // second and third records.
      if (r < 0) return addbefore(item, m_cursor);
      if (r == 0 && !m_allowDuplicates) return nullptr;
    }
    return addtail(item);
  }
  if (!m_allowDuplicates) {
    for (Element* e = m_head; e; e = e->next) {
      if (e->item && ChildCompareItem(e->item, item) == 0) {
        m_cursor = e;
        return nullptr;
      }
    }
  }
  return addtail(item);
}

void QALSysList::Remove(unsigned int index) {
  if (index >= m_count) return;
  Element* e = m_head;
  for (unsigned int i = 0; i < index; ++i) e = e->next;
  removeat(e);
}

void QALSysList::Remove(const void* item) {
  if (!item) return;
  for (Element* e = m_head; e; e = e->next) {
    if (!e->item) return;
    if (ChildCompareItem(e->item, item) == 0) {
      removeat(e);
      return;
    }
  }
}

void QALSysList::removeall() {
  while (m_tail) removetail();
  m_head = nullptr;
  m_cursor = nullptr;
  m_count = 0;
}
