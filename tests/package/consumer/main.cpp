// A program outside the project that uses the installed library.
#include <VEKUnicodeString.h>

#include <cstdio>
#include <cstring>

int main() {
  VEKUnicodeString text("alpha;beta");
  VEKUnicodeString copy(text);
  if (FAILED(copy.ToUpper())) return 1;
  std::printf("%s -> %s\n", text.ConvertToChar(), copy.ConvertToChar());
  return std::strcmp(copy.ConvertToChar(), "ALPHA;BETA") == 0 ? 0 : 1;
}
