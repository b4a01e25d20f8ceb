// The JSON document model and its compact writer: values, name/value pairs, objects and
// arrays. Every container owns deep copies of what is added to it, so a caller can build a
// value, add it and destroy its own copy. Objects keep their pairs in insertion order for
// writing and index them by name for look-up. There is no parser.
//
// A document belongs to one thread at a time (no locking); two threads may work on two
// documents that share nothing. Text is copied by sharing its string representation.
//
// Writer (SaveAsJSON): appends compact RFC 8259 text, without white space, to a string;
// the string is not cleared. The output is always valid JSON text:
//   null, true, false
//   integers     decimal, "-9223372036854775808" to "9223372036854775807"
//   doubles      the shortest form that reads back to the same double, in the C locale
//                whatever the process locale ("0.5", "1e+20", "-0", "5e-324")
//   strings      UTF-8; '"' and '\' escaped with a backslash, every character below
//                U+0020 as \u00XX, an ill-formed UTF-16 unit (a lone surrogate) as U+FFFD
//   objects      {"name":value,...}  (a pair with an empty name is written "":value)
//   arrays       [value,...]
// Results: S_OK; E_FAIL when a double is not finite (it is refused: nothing is written for
// it, the rest of the document and the closing brackets are still written and stay
// appended); E_OUTOFMEMORY when memory ran out or the text would exceed the longest string
// (nothing is appended then).
//
// Memory: containers and their elements come from the library's allocation function;
// `new` of these classes yields null when memory is exhausted. An operation that cannot
// get memory reports E_OUTOFMEMORY and leaves its target as it was; a copy constructor
// that runs short gives an empty (null) value, object or array.
#pragma once

#include <cstddef>

#include "VEKTypes.h"
#include "VEKUnicodeString.h"

class QALSysJSONPair;
class QALSysJSONValue;
class QALSysJSONPairListImpl;
class QALSysJSONValueListImpl;
class VEKSysSimpleHashTable;
struct QALSysJSONAccess;

class VEK_EXPORT QALSysJSONBase {
 public:
  QALSysJSONBase() = default;
  QALSysJSONBase(const QALSysJSONBase&) = default;
  QALSysJSONBase& operator=(const QALSysJSONBase&) = default;
  virtual ~QALSysJSONBase();

  // Appends the node's JSON text to out (see the top of this header); the bool has no
  // effect. E_FAIL also for an unset out.
  HRESULT SaveAsJSON(VEKUnicodeString& out, bool unused = false) const;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

 protected:
  virtual HRESULT ChildSaveAsJSON(VEKUnicodeString& out, bool unused) const = 0;
};

// The ordered, owning list of an object's pairs, with one cursor. The list of an object
// also keeps the object's name index, so Add and Erase through it keep the index right.
// Changing the name of a stored pair leaves the pair indexed under its old name.
class VEK_EXPORT QALSysJSONPairList {
 public:
  QALSysJSONPairList();
  virtual ~QALSysJSONPairList();
  QALSysJSONPairList(const QALSysJSONPairList&) = delete;
  QALSysJSONPairList& operator=(const QALSysJSONPairList&) = delete;

  // Appends a deep copy; the stored pair, or null when memory ran out (nothing added).
  QALSysJSONPair* Add(const QALSysJSONPair& pair);
  unsigned int Count() const;
  // Destroys every pair.
  void Erase();
  // The cursor: the first, then the next stored pair; null at the end.
  QALSysJSONPair* GetFirst();
  QALSysJSONPair* GetNext();

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend struct QALSysJSONAccess;
  friend class QALSysJSONObject;
  explicit QALSysJSONPairList(bool indexed);

  QALSysJSONPairListImpl* m_store;  // null when it could not be allocated
  bool m_indexed;
};

// The ordered, owning list of an array's values, with one cursor.
class VEK_EXPORT QALSysJSONValueList {
 public:
  QALSysJSONValueList();
  virtual ~QALSysJSONValueList();
  QALSysJSONValueList(const QALSysJSONValueList&) = delete;
  QALSysJSONValueList& operator=(const QALSysJSONValueList&) = delete;

  // Appends a deep copy; false when memory ran out (nothing added).
  bool Add(const QALSysJSONValue& value);
  unsigned int Count() const;
  void Erase();
  QALSysJSONValue* GetFirst();
  QALSysJSONValue* GetNext();

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend struct QALSysJSONAccess;
  friend class QALSysJSONArray;
  QALSysJSONValueListImpl* m_store;
};

class VEK_EXPORT QALSysJSONObject : public QALSysJSONBase {
 public:
  QALSysJSONObject() = default;
  // Deep copies (every pair in order, as Add does). Assignment leaves the target's pair
  // list in place (a pointer from GetPairs stays valid) and, when memory runs out, the
  // target as it was.
  QALSysJSONObject(const QALSysJSONObject& other);
  QALSysJSONObject& operator=(const QALSysJSONObject& other);
  ~QALSysJSONObject() override;

  // Appends a deep copy of the pair and indexes it by name; a name already indexed keeps
  // its first pair for GetByString, the new pair is still stored and written.
  // S_OK or E_OUTOFMEMORY (nothing added).
  HRESULT Add(const QALSysJSONPair& pair);
  // Empties the object, then adds the pair; E_OUTOFMEMORY leaves the object as it was.
  HRESULT Set(const QALSysJSONPair& pair);
  void Clear();
  // A copy of the value of the first pair whose name equals name (read as multibyte text
  // of the environment code page); a null value when there is none.
  QALSysJSONValue GetByString(const char* name) const;
  // The pair list, made on first request and kept for the object's life; null only when
  // it could not be allocated.
  QALSysJSONPairList* GetPairs() const;

  // The name index's functions: the name's hash key (0xFFFFFFFF for a null pair), and 1
  // when both pairs exist and their names are equal, else 0.
  static unsigned int HashPairName(void* pair);
  static int ComparePairNames(void* a, void* b);

 protected:
  HRESULT ChildSaveAsJSON(VEKUnicodeString& out, bool unused) const override;

 private:
  friend struct QALSysJSONAccess;
  mutable QALSysJSONPairList* m_pairs = nullptr;
};

class VEK_EXPORT QALSysJSONArray : public QALSysJSONBase {
 public:
  QALSysJSONArray() = default;
  QALSysJSONArray(const QALSysJSONArray& other);
  QALSysJSONArray& operator=(const QALSysJSONArray& other);
  ~QALSysJSONArray() override;

  // Appends a deep copy: S_OK or E_OUTOFMEMORY (nothing added).
  HRESULT Add(const QALSysJSONValue& value);
  void Clear();
  // The value list, made on first request and kept; null only when it could not be had.
  QALSysJSONValueList* GetValues() const;

 protected:
  HRESULT ChildSaveAsJSON(VEKUnicodeString& out, bool unused) const override;

 private:
  friend struct QALSysJSONAccess;
  mutable QALSysJSONValueList* m_values = nullptr;
};

class VEK_EXPORT QALSysJSONValue : public QALSysJSONBase {
 public:
  // The kinds GetType returns.
  enum : int {
    TypeNull = 0,
    TypeBoolean = 1,
    TypeInteger = 2,
    TypeDouble = 3,
    TypeString = 4,
    TypeObject = 5,
    TypeArray = 6,
  };

  QALSysJSONValue() = default;  // null
  QALSysJSONValue(const QALSysJSONValue& other);
  QALSysJSONValue& operator=(const QALSysJSONValue& other);
  ~QALSysJSONValue() override;

  // Kind null, number 0, text empty, embedded object and array emptied.
  void SetNull();
  // Each setter first does SetNull. The bool arguments have no effect. Results: S_OK, or
  // E_OUTOFMEMORY with the value left as it was.
  HRESULT Set(bool value);
  HRESULT Set(int value);  // sign-extended to 64 bits
  HRESULT Set(long value);
  HRESULT Set(long long value);
  HRESULT Set(double value);
  // UTF-8 text up to its NUL; a null pointer leaves the value null.
  HRESULT Set(const char* utf8, bool unused = false);
  HRESULT Set(const VEKUnicodeString& text, bool unused = false);
  HRESULT Set(const QALSysJSONObject& object);
  HRESULT Set(const QALSysJSONArray& array);

  // None of the accessors checks the kind: they read the shared 8 number bytes, the text,
  // the embedded object or array as they are.
  int GetType() const { return m_kind; }
  bool IsNull() const { return m_kind == TypeNull; }
  bool ToBoolean() const;
  long long ToInteger() const;
  double ToDouble() const;
  VEKUnicodeString ToString(bool unused = false) const { return m_text; }
  QALSysJSONPairList* ToPairs() const { return m_object.GetPairs(); }
  QALSysJSONValueList* ToValues() const { return m_array.GetValues(); }
  QALSysJSONValue GetByString(const char* name) const { return m_object.GetByString(name); }

 protected:
  HRESULT ChildSaveAsJSON(VEKUnicodeString& out, bool unused) const override;

 private:
  friend struct QALSysJSONAccess;

  int m_kind = TypeNull;
  unsigned char m_number[8] = {};  // the boolean (first byte), the integer or the double
  VEKUnicodeString m_text;
  QALSysJSONObject m_object;
  QALSysJSONArray m_array;
};

class VEK_EXPORT QALSysJSONPair : public QALSysJSONBase {
 public:
  QALSysJSONPair() = default;  // empty name, null value
  QALSysJSONPair(const QALSysJSONPair& other);
  QALSysJSONPair& operator=(const QALSysJSONPair& other);
  ~QALSysJSONPair() override;

  // The name is multibyte text of the environment code page (null: empty); the value is
  // set as the QALSysJSONValue setter of the same argument does (a const char* value is
  // UTF-8, and null leaves the value null). S_OK, or E_OUTOFMEMORY with the pair as it was.
  HRESULT Set(const char* name, const char* utf8);
  HRESULT Set(const char* name, const VEKUnicodeString& text);
  HRESULT Set(const char* name, int value);
  HRESULT Set(const char* name, long value);
  HRESULT Set(const char* name, long long value);
  HRESULT Set(const char* name, double value);
  HRESULT Set(const char* name, bool value);
  HRESULT Set(const char* name, const QALSysJSONValue& value);

  VEKUnicodeString GetString() const { return m_name; }
  QALSysJSONValue GetValue() const { return m_value; }

 protected:
  // "name":value, or the value alone when the name is empty.
  HRESULT ChildSaveAsJSON(VEKUnicodeString& out, bool unused) const override;

 private:
  friend struct QALSysJSONAccess;

  VEKUnicodeString m_name;
  QALSysJSONValue m_value;
};
