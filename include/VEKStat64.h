// The C runtime's 64-bit file-status record `_stat64` as the Windows runtime lays it out,
// with the mode bits the library sets in it. Times are seconds since 1970-01-01 UTC.
//
// glibc's <sys/stat.h> defines st_atime, st_mtime and st_ctime as macros that name
// st_atim.tv_sec and the like. Each time field is therefore also reachable under that
// name (the same storage), so that code reads `status.st_mtime` with or without the
// macros.
#pragma once

#include <cstdint>

#pragma push_macro("st_atime")
#pragma push_macro("st_mtime")
#pragma push_macro("st_ctime")
#undef st_atime
#undef st_mtime
#undef st_ctime

struct VEKStat64Seconds {
  long long tv_sec;
};

struct _stat64 {
  uint32_t st_dev;
  uint16_t st_ino;
  uint16_t st_mode;
  int16_t st_nlink;
  int16_t st_uid;
  int16_t st_gid;
  uint32_t st_rdev;
  long long st_size;
  union {
    long long st_atime;
    VEKStat64Seconds st_atim;
  };
  union {
    long long st_mtime;
    VEKStat64Seconds st_mtim;
  };
  union {
    long long st_ctime;
    VEKStat64Seconds st_ctim;
  };
};

#pragma pop_macro("st_ctime")
#pragma pop_macro("st_mtime")
#pragma pop_macro("st_atime")

// Mode bits of st_mode (the Windows runtime's values).
constexpr uint16_t VEK_S_IFDIR = 0x4000;
constexpr uint16_t VEK_S_IFREG = 0x8000;
constexpr uint16_t VEK_S_IREAD = 0x100;
constexpr uint16_t VEK_S_IWRITE = 0x80;
constexpr uint16_t VEK_S_IEXEC = 0x40;
