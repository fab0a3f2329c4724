// stdio file wrapper with numbered open modes, path tests and small file helpers.
#pragma once
#include <cstdio>

class COSFile {
 public:
  // Mode numbers 1..15 map to stdio mode strings; see the table in OSFile.cpp.
  // The path text is not copied and must stay alive until Open has run.
  COSFile(const char* path, signed char mode);
  ~COSFile();
  COSFile(const COSFile&) = delete;
  COSFile& operator=(const COSFile&) = delete;

  // Files that land in shared, world-writable folders (logs, dumps) are created
  // owner-only and never through a symbolic link.
  void SetPrivate(bool on) { private_ = on; }

  int Open();
  int IsOpen() const { return stream_ != nullptr ? 1 : 0; }
  int Read(unsigned char* buffer, int n);
  int Write(unsigned char* buffer, int n);
  int FilePuts(const signed char* text, int length);
  int FilePuts(const char* text, int length) {
    return FilePuts(reinterpret_cast<const signed char*>(text), length);
  }
  int Tell();
  int Seek(int offset, int whence);
  void Close();
  // Pushes buffered bytes to the file; 0 on success, -1 when closed or on a
  // write error (such as a full disk) that would otherwise surface only at close.
  int Flush();
  static unsigned int GetLength(const char* path);

  // Bit n set: mode n permits Read / Write.
  static constexpr unsigned kReadModes = 0xAD6A;
  static constexpr unsigned kWriteModes = 0xB5AC;
  static const char* ModeString(int mode);

 private:
  FILE* stream_ = nullptr;
  signed char mode_;
  const char* path_;
  bool private_ = false;
};

// 1 regular file, 2 folder, 0 anything else or missing (links followed).
int CheckFileAndFolder(const char* path);
int IsFile(const char* path);
int IsFolder(const char* path);
// 1 when path is a folder owned by the effective user (links followed). Logs and
// dumps go only into such folders, never into one another user prepared.
int IsOwnFolder(const char* path);
// Appends n bytes to path (created when missing); silent on failure.
void DumpFile2(const char* path, const unsigned char* data, int n);
