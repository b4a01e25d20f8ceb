// Binds a function of another library by library name and symbol name, for code that must
// not depend on that library at link time. Two sorted caches, of libraries already loaded
// (also those that failed) and of symbols already found, sit under one process-wide lock;
// any thread may call. All members are static. Independent of the loaded-library table
// (VEKLibraryTable.h): a library loaded through both is counted by each.
//
// Library names are narrow texts without extension ("VEKSysTS" loads "VEKSysTS.dll").
// A name that comes from outside the process is passed with bareNameOnly set: a name that
// contains "/", "\" or ".." (or is empty) is then refused before any cache is consulted,
// so such a name can never be a path.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

// {address, module}. A symbol answered from the cache comes with a null module: callers
// use the address only, null meaning the function is not available.
struct VEKThrLibraryHandler {
  FARPROC address;
  HMODULE module;
};

// One library ever asked for: owned copy of its name as given; null module when it failed.
struct VEKThrLoadedLib {
  char* name;
  HMODULE module;
};

// One symbol found: owned copies of the names.
struct VEKThrFoundSymbol {
  char* library;
  char* symbol;
  FARPROC address;
};

class VEK_EXPORT VEKThrLibraryManager {
 public:
  // The cache answers a symbol found before ({address, null}); otherwise the library is
  // obtained with LoadLibraryW and the symbol looked up in it ({address or null, module};
  // {null, module} without symbol). Only found symbols are cached.
  static VEKThrLibraryHandler GetFunctionAddress(const char* library, const char* symbol,
                                                 int bareNameOnly = 0);
  // The module of the library, loading library + ".dll" the first time; null when it did
  // not load. A recorded library (also a failed one) is never loaded again.
  static HMODULE LoadLibraryW(const char* library, int bareNameOnly = 0);
  // The exported symbol of exactly this module, or null.
  static FARPROC _FindSymbolInLibrary(const char* symbol, HMODULE module);

 private:
  friend class VEKThrLibraryManagerInternals;

  static void _AddLoadedLib(const char* name, HMODULE module);
  static void _AddFoundSymbol(const char* library, const char* symbol, FARPROC address);
  // 1 when the name is recorded (module and record set), else 0. Caller holds the lock.
  static int _QueryLoadedLib(const char* name, HMODULE& module, VEKThrLoadedLib** record);
  // The recorded address or null. Caller holds the lock.
  static FARPROC _QueryFoundSymbol(const char* library, const char* symbol);
  static int _CompareLib(const void* a, const void* b);
  static int _CompareSymbols(const void* a, const void* b);
  // Frees both caches (at process exit); loaded modules stay loaded.
  static void _Cleanup();

  static VEKThrLoadedLib* _loadedLibraries;
  static int _nbLibs;
  static VEKThrFoundSymbol* _foundSymbols;
  static int _nbSymbols;
};
