// QALSysTraceRotate: text written to one file that is moved aside to a numbered name before
// a write would make it larger than a maximum size; a new file then takes the writes. At
// most a file count of numbered files is kept: once every number is taken they are
// overwritten in turn, oldest first (count 3: 1, 2, 3, then 1, 2, 3, ...). Trace streams
// use it when both a rotation size and a rotation count are set; hosts can use it directly.
//
// Numbered names: the path's base, ".", the number padded with zeros to d digits, the
// extension, where d is the smallest integer with 10^d >= the count (count 1: no padding;
// 2 to 10: 1 digit; 11 to 100: 2 digits). The extension starts at the first "." of the
// file name after its first character (the directory part is never split):
//   C:\logs\trace.txt      -> C:\logs\trace.1.txt
//   C:\my.dir\trace.log.gz -> C:\my.dir\trace.1.log.gz
//   C:\logs\trace          -> C:\logs\trace.1
// A number whose name exists in any form (file, directory or link, readable or not) is
// taken; the first free number from the next index up is used.
//
// No line is lost to a rotation: when the full file can be neither moved nor copied to
// its number, it stays the current file and the writes go on into it (the failure is
// reported once on the thread-debug channel, until a later rotation succeeds); the next
// write that would overflow tries again. A write that cannot be stored whole (a full file
// system, a file size limit) leaves nothing of its text in the file and returns -1.
//
// No locking: one object belongs to one thread at a time (the trace manager calls it under
// its mutex). Not copyable: one object owns its open file.
#pragma once

#include <cstdio>

#include "VEKTypes.h"
#include "VEKUnicodeString.h"

class VEK_EXPORT QALSysTraceRotate {
 public:
  // The UTF-8 path of the current file (a Windows path), the maximum size in bytes (1024
  // for 0) and the number of numbered files (1 for 0). Opens nothing.
  QALSysTraceRotate(const char* path, unsigned int maximumSize, unsigned int fileCount);
  virtual ~QALSysTraceRotate();
  QALSysTraceRotate(const QALSysTraceRotate&) = delete;
  QALSysTraceRotate& operator=(const QALSysTraceRotate&) = delete;

  // Opens the path for appending at its end (a new file is created): 0 when a file is
  // open, -1 otherwise. An object that already holds a file beyond the maximum size first
  // rotates it.
  int Open();
  // Writes the text (rotating first when the file would grow beyond the maximum size) in
  // one write to the file: the number of characters written, or -1 without an open file, for a null
  // text, or when the text could not be stored whole. A text longer than the maximum size
  // rotates first and is then written whole into the new file.
  int Write(const char* text);
  void Close();

  // Whether the current file was created by this object (and not found in place).
  bool CreatedCurrentFile() const { return m_created; }
  // The name of number i (1 to the file count); empty when memory ran out.
  VEKUnicodeString GetNumberedName(unsigned int i) const;

 protected:
  // Whether n more bytes keep the current file within the maximum size (the size counts
  // what the file held when it was opened and what this object wrote since).
  bool IsMoreWriteAllowed(unsigned int n) const;
  // Rotates when IsMoreWriteAllowed(n) is false.
  void PrepareToWrite(unsigned int n);
  // Moves the closed current file to its number: true when it was moved or copied.
  bool RenameFile();

 private:
  void Rotate();

  FILE* m_file = nullptr;
  long long m_size = 0;  // of the current file: its size at opening and what was written since
  unsigned int m_maximumSize;
  VEKUnicodeString m_path;
  VEKUnicodeString m_base;
  VEKUnicodeString m_extension;
  unsigned int m_nextIndex = 1;
  unsigned int m_roundRobinIndex = 1;
  unsigned int m_fileCount;
  int m_digits = 0;  // of the numbered names
  bool m_created = false;
  bool m_moveFailed = false;  // reported; cleared by the next successful rotation
};
