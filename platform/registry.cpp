#include "platform/registry.h"

#include "platform/base.h"

namespace vekplat {

namespace {

bool IsPredefinedRoot(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

int32_t Answer(uint32_t code) {
  SetLastError(code);
  return static_cast<int32_t>(code);
}

// The key that subKey of key names: with no store behind the layer, only a root itself.
uint32_t Resolve(HKEY key, const char* subKey) {
  if (!IsPredefinedRoot(key)) return ERROR_INVALID_HANDLE;
  if (subKey && *subKey) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

}  // namespace

int32_t RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
  if (!result) return Answer(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  const uint32_t code = Resolve(key, subKey);
  if (code == ERROR_SUCCESS) *result = key;
  return Answer(code);
}

int32_t RegQueryValueA(HKEY key, const char* subKey, char* value, int32_t* size) {
  if (!size) return Answer(ERROR_INVALID_PARAMETER);
  const uint32_t code = Resolve(key, subKey);
  if (code != ERROR_SUCCESS) return Answer(code);
  // A root has no default value of its own: the empty text.
  if (!value) {
    *size = 1;
    return Answer(ERROR_SUCCESS);
  }
  if (*size < 1) {
    *size = 1;
    return Answer(ERROR_MORE_DATA);
  }
  value[0] = '\0';
  *size = 1;
  return Answer(ERROR_SUCCESS);
}

int32_t RegCloseKey(HKEY key) {
  return Answer(IsPredefinedRoot(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

}  // namespace vekplat
