// Tie adapters and BOA extensions: the library side of the code that component libraries
// generate for each interface implementation.
//
// A Tie adapter is an object of a generated class deriving from the interface. It
// forwards every operation to its tied object (the implementation or one of its
// extensions) and calls the functions below to make the tied object, to count references
// and to answer queries. The Tie's reference count is the count word of its
// VEKBaseUnknown (Tie_CountWord); its tied object is kept by the generated class and
// mirrored in the Tie's link word, where the component list finds it. A chained Tie
// (metaclass kind 7) is recorded in its implementation's list and reused by later
// queries; a plain Tie (kind 6) is made for each query and deletes itself at its last
// release.
//
// A BOA extension is an extension class deriving from the interface itself; its creation
// function calls ToCreateBOA.
//
// Process-wide switches, each read once: "Disable_Tiechain" (chained Ties made during an
// extension creation become plain) and "ChainTieCodeExt" (Ties over code extensions stay
// chained). Nothing here takes a lock: the state of a Tie's construction and of a
// teardown is kept per thread, so objects that share nothing may be handled on any thread.
#pragma once

#include <cstdint>

#include "VEKBaseUnknown.h"
#include "VEKComTypes.h"
#include "VEKMetaClass.h"

// Makes a new object of the tied class (an extension, usually) with count 1, or null.
using VEKCreateItselfFunction = VEKBaseUnknown* (*)();

// The Tie adapter whose construction is in progress on the calling thread, else null.
VEK_EXPORT extern thread_local const VEKBaseUnknown* TIEPointer;

// The count word of a Tie adapter (its VEKBaseUnknown count), for Tie_AddRef and
// Tie_Release; null for a null tie.
VEK_EXPORT int32_t* Tie_CountWord(VEKBaseUnknown* tie);

// Ties `tie` (metaclass tieMeta) to its object by the kind of the tied class:
//   1      the implementation `impl`;
//   2, 5   the data or listed extension of impl: the one recorded for the tied class (the
//          class tieMeta extends) is reused with its count raised, else `create` makes one,
//          recorded in impl's list as kind 1 and linked to impl (not recorded without impl);
//   3      impl; `create` makes the code extension (or `existing` gets one more count), and
//          the Tie becomes plain unless "ChainTieCodeExt" is set;
//   4      a new cache extension from `create`, linked to impl; the Tie becomes plain.
// A Tie that is still chained, without `outer` and with an impl, is recorded in impl's
// list: node kind 4 (deleted directly) when deleteDirectly is non-zero, else kind 3. A
// new extension whose count is not 1 is reported on standard error ("must not call
// AddRef in its constructor") and used anyway. `outer` is stored through outerOut.
// Returns the extension made or reused (for kinds 1 and others: `existing`); *tied stays
// null when nothing could be tied.
VEK_EXPORT VEKBaseUnknown* Tie_Construct(IUnknown* tie, VEKMetaClass* tieMeta,
                                         VEKBaseUnknown** tied, int deleteDirectly,
                                         const VEKBaseUnknown* impl, REFIID iid,
                                         ENUMTypeOfClass kindOfTied, VEKBaseUnknown* existing,
                                         VEKCreateItselfFunction create,
                                         const VEKBaseUnknown* outer, VEKBaseUnknown** outerOut);
// Adds a reference to the tied object (when present) and returns the Tie's new count.
VEK_EXPORT int32_t Tie_AddRef(VEKBaseUnknown* tied, ENUMTypeOfClass tieKind, int32_t* count);
// Releases the Tie once and returns its remaining count; *deleteMe is set to 1 when the
// generated code must now delete the Tie (the tied pointer is then null). A plain Tie
// releases its tied object on every release. A chained Tie answers its tied object's
// release result and stays in its implementation's list at count 0, unless chainOwner (the
// outer object stored by Tie_Construct) is set: then it lets go and asks for deletion at
// 0. The teardown of the implementation's list makes a chained Tie let go and ask for
// deletion whatever its count.
VEK_EXPORT int32_t Tie_Release(int* deleteMe, VEKBaseUnknown** tied, VEKBaseUnknown* chainOwner,
                               ENUMTypeOfClass tieKind, int32_t* count);
// The query of a Tie. Mode 0: everything but CLSID_VEKMetaClass (tieMeta, no reference)
// goes to the tied object, or to `outer` when outer delegates to the tied object's
// implementation. Mode 2 (a Tie deriving from VEKBaseDispatch) answers IID_IUnknown and
// the identifiers tieMeta is a kind of with the Tie itself and IID_IDispatch with its
// adapter; other modes answer IID_IDispatch with the Tie itself. E_UNEXPECTED without
// tieMeta or without tied object; E_POINTER for a null ppv.
[[nodiscard]] VEK_EXPORT HRESULT Tie_Query(IUnknown* tie, VEKBaseUnknown* tied, VEKBaseUnknown* outer,
                             VEKMetaClass* tieMeta, int mode, REFIID iid, void** ppv);
// The object recorded in impl's list for iid (kinds 0 to 4, level 0) with a reference added
// to it and one taken from impl's count; null when `other` is given, impl is null or there
// is none.
VEK_EXPORT IUnknown* Tie_Link(VEKBaseUnknown* impl, VEKBaseUnknown* other, REFIID iid);
// Called by the Tie's destructor with its count: a chained Tie leaves its implementation's
// list and, only when it was there, releases its tied object `count` times; other Ties
// release it `count` times. A Tie that the component list has already let go of (its link
// word cleared) releases nothing. The tied pointer and the link word become null.
VEK_EXPORT void Tie_Destruct(IUnknown* tie, VEKBaseUnknown** tied, ENUMTypeOfClass tieKind,
                             int32_t count);
// Automation is not supported: E_FAIL.
[[nodiscard]] VEK_EXPORT HRESULT Tie_GetTypeInfoCount(IDispatch* tie, VEKMetaClass* tieMeta, unsigned* count);

// Links an object to another for the duration of one forwarded call: Run sets the
// object's link word to newLink and returns the object (newLink without object); the
// destructor puts the old link word back.
class VEK_EXPORT Tie_StackCtx {
 public:
  Tie_StackCtx() = default;
  ~Tie_StackCtx();
  Tie_StackCtx(const Tie_StackCtx&) = delete;
  Tie_StackCtx& operator=(const Tie_StackCtx&) = delete;
  VEKBaseUnknown* Run(VEKBaseUnknown* object, VEKBaseUnknown* newLink);

 private:
  uintptr_t* m_linkWord = nullptr;
  uintptr_t m_saved = 0;
};

// The creation function of a BOA extension (metaclass extensionMeta, interface iid) for
// impl, by the kind of extensionMeta:
//   1      the implementation answers the interface itself: impl, recorded in its own list
//          as kind 0 (only with impl and without outer);
//   2, 5   the extension recorded for impl under its class identifier (count raised), else
//          a new one from `create`, recorded as kind 1 and linked to impl; `outer`, when
//          given, becomes its delegation word;
//   4      a new extension from `create` for every call, linked to impl, not recorded.
// Null for other kinds, without extensionMeta, without impl (kinds 1, 2, 5), or when the
// extension cannot be made or recorded.
VEK_EXPORT IUnknown* ToCreateBOA(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer,
                                 VEKMetaClass* extensionMeta, REFIID iid,
                                 VEKCreateItselfFunction create);
