// Export macro of libVEKTarnel.so: the library is built with hidden visibility and every
// exported class or function carries VEK_EXPORT.
#pragma once

#define VEK_EXPORT __attribute__((visibility("default")))
// Entry points that other code looks up by name.
#define VEK_EXTERN_C extern "C" VEK_EXPORT
