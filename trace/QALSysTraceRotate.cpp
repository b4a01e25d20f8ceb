#include "QALSysTraceRotate.h"

#include <climits>
#include <cstring>

#include "VEKThrDebug.h"
#include "platform/base.h"
#include "platform/files.h"

namespace {

// The UTF-8 form of a path, for the file calls; empty when memory ran out.
class Utf8Path {
 public:
  explicit Utf8Path(const VEKUnicodeString& path) {
    const size_t room = static_cast<size_t>(path.GetLengthInChar()) * 3 + 1;
    m_text = static_cast<char*>(vekplat::Alloc(room));
    if (!m_text) return;
    unsigned n = 0;
    path.ConvertToUTF8(m_text, &n);
    m_text[n] = '\0';
  }
  ~Utf8Path() { vekplat::Free(m_text); }
  Utf8Path(const Utf8Path&) = delete;
  Utf8Path& operator=(const Utf8Path&) = delete;
  // Null when memory ran out.
  const char* get() const { return m_text && *m_text ? m_text : nullptr; }

 private:
  char* m_text;
};

// The file calls, one each (the _wfopen, MoveFileW, CopyFileW and _wremove of the design).

// "a+", positioned at the true end of the file (ftell would say 0 right after opening).
FILE* OpenForAppend(const VEKUnicodeString& path, bool* created) {
  const Utf8Path p(path);
  FILE* f = p.get() ? vekplat::OpenFileForAppend(p.get(), created) : nullptr;
  if (f) std::fseek(f, 0, SEEK_END);
  return f;
}
FILE* OpenForRewrite(const VEKUnicodeString& path, bool* created) {
  const Utf8Path p(path);
  return p.get() ? vekplat::OpenFileForRewrite(p.get(), created) : nullptr;
}
// A name that exists in any form is taken, also when it cannot be read (a dangling link
// answers with its own attributes).
bool NameTaken(const VEKUnicodeString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return path.IsNull() || vekplat::GetFileAttributesExW(path.ConvertToUCChar(), &data);
}
bool MoveFile(const VEKUnicodeString& from, const VEKUnicodeString& to) {
  return vekplat::MoveFileW(from.ConvertToUCChar(), to.ConvertToUCChar());
}
bool CopyFile(const VEKUnicodeString& from, const VEKUnicodeString& to) {
  const Utf8Path a(from), b(to);
  return a.get() && b.get() && vekplat::CopyFileNoReplaceA(a.get(), b.get());
}
bool RemoveFile(const VEKUnicodeString& path) { return vekplat::DeleteFileW(path.ConvertToUCChar()); }

bool IsSeparator(VEKUC2Bytes c) { return c == u'\\' || c == u'/'; }

}  // namespace

QALSysTraceRotate::QALSysTraceRotate(const char* path, unsigned int maximumSize, unsigned int fileCount)
    : m_maximumSize(maximumSize ? maximumSize : 1024), m_fileCount(fileCount ? fileCount : 1) {
  if (path) m_path.BuildFromUTF8(path, static_cast<unsigned>(std::strlen(path)));
  // Base and extension: the extension starts at the first dot of the file name that is
  // not its first character.
  const VEKUC2Bytes* units = m_path.ConvertToUCChar();
  const int n = m_path.GetLengthInChar();
  int name = 0;
  for (int i = 0; i < n; ++i)
    if (IsSeparator(units[i])) name = i + 1;
  int dot = -1;
  for (int i = name + 1; i < n && dot < 0; ++i)
    if (units[i] == u'.') dot = i;
  if (dot < 0) {
    m_base = m_path;
  } else {
    m_base = m_path.SubString(0, dot);
    m_extension = m_path.SubString(dot, n - dot);
    if (m_base.IsNull() || m_extension.IsNull()) m_path.Reset();  // no memory: Open fails
  }
  for (unsigned long long power = 1; power < m_fileCount; power *= 10) ++m_digits;
}

QALSysTraceRotate::~QALSysTraceRotate() { Close(); }

VEKUnicodeString QALSysTraceRotate::GetNumberedName(unsigned int i) const {
  char number[16];
  std::snprintf(number, sizeof number, ".%0*u", m_digits, i);
  VEKUnicodeString name = m_base;
  if (FAILED(name.Append(VEKUnicodeString(number))) || FAILED(name.Append(m_extension)))
    name.Reset();  // no memory: an empty name, which no file call accepts
  return name;
}

int QALSysTraceRotate::Open() {
  if (m_file) {
    if (!IsMoreWriteAllowed(0)) Rotate();
    return m_file ? 0 : -1;
  }
  m_file = OpenForAppend(m_path, &m_created);
  m_size = m_file ? std::ftell(m_file) : 0;
  return m_file ? 0 : -1;
}

void QALSysTraceRotate::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool QALSysTraceRotate::IsMoreWriteAllowed(unsigned int n) const {
  const long long position = m_file ? m_size : 0;
  return position >= 0 && position + static_cast<long long>(n) <= static_cast<long long>(m_maximumSize);
}

void QALSysTraceRotate::PrepareToWrite(unsigned int n) {
  if (!IsMoreWriteAllowed(n)) Rotate();
}

void QALSysTraceRotate::Rotate() {
  Close();
  if (RenameFile()) {
    m_moveFailed = false;
    m_file = OpenForRewrite(m_path, &m_created);
    m_size = 0;
    return;
  }
  // The full file stays where it is and takes the writes: nothing of it is lost.
  if (!m_moveFailed) {
    m_moveFailed = true;
    const Utf8Path p(m_path);
    VEKThrDebugTrace("evt=tracerotate | cannot move %s aside: writing on into it\n",
                     p.get() ? p.get() : "");
  }
  bool created = false;
  m_file = OpenForAppend(m_path, &created);
  m_created = m_created || created;
  m_size = m_file ? std::ftell(m_file) : 0;
}

bool QALSysTraceRotate::RenameFile() {
  for (unsigned int i = m_nextIndex; i >= 1 && i <= m_fileCount; ++i) {
    const VEKUnicodeString name = GetNumberedName(i);
    if (NameTaken(name)) continue;
    if (!MoveFile(m_path, name) && !CopyFile(m_path, name)) return false;
    m_nextIndex = i + 1;
    return true;
  }
  // Every number is taken: the oldest is overwritten.
  const unsigned int victim = m_roundRobinIndex;
  m_roundRobinIndex = m_roundRobinIndex >= m_fileCount ? 1 : m_roundRobinIndex + 1;
  m_nextIndex = m_roundRobinIndex == m_fileCount ? 1 : m_roundRobinIndex;
  const VEKUnicodeString name = GetNumberedName(victim);
  if (!RemoveFile(name)) return false;
  return MoveFile(m_path, name) || CopyFile(m_path, name);
}

int QALSysTraceRotate::Write(const char* text) {
  if (!m_file || !text) return -1;
  const size_t n = std::strlen(text);
  if (n > INT_MAX) return -1;
  PrepareToWrite(static_cast<unsigned int>(n));
  if (!m_file) return -1;
  // One write of the whole text, past the C stream's buffer (nothing else writes the file).
  if (vekplat::WriteAllUnbuffered(m_file, text, n)) {
    m_size += static_cast<long long>(n);
    return static_cast<int>(n);
  }
  // Not stored whole: what reached the file is cut off again.
  vekplat::TruncateOpenFile(m_file, static_cast<uint64_t>(m_size));
  std::clearerr(m_file);
  std::fseek(m_file, 0, SEEK_END);
  m_size = std::ftell(m_file);
  return -1;
}
