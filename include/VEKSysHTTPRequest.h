// One HTTP/1.0 or HTTP/1.1 message: a request (method, URI, target host and port) or an
// answer (status), with the standard header lines, free header text, cookies and a body
// sent whole or in chunks. It writes its own text (GetFullMessage), reads a received head
// (SetHeader) and sends itself over a VEKSockets through the request/response plug-in
// VEKSysSHProtocol, which it attaches itself when the caller gives no socket.
//
// Every member returns an HRESULT (S_OK, S_FALSE, E_FAIL, E_OUTOFMEMORY, E_INVALIDARG)
// unless it says otherwise, and never throws. A failure leaves the previous value in place.
// Texts are narrow and NUL-terminated; the object keeps its own copies. No text that ends
// up in a header (URI, header values, reason, free header text, cookies) may hold a CR or
// LF outside the line ends of the free header text: such text is refused with
// E_INVALIDARG. Lengths read from a peer are checked: at most 100 header lines and 32 KiB
// of head, no Content-Length beside a Transfer-Encoding, and no body longer than
// GetMaxContentLength().
//
// A copy (copy constructor) copies every text and the content and clones the cookie list;
// the move form (mode 2) takes them over. One thread at a time uses an object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "VEKISysSockProtocols.h"
#include "VEKTypes.h"

class VEKSockets;
class VEKSysHTTPCookie;

enum VEKSysSHMethod {
  VEKSysSHNoMethod = 0,
  VEKSysSHGet = 1,
  VEKSysSHPost = 2,
  VEKSysSHPut = 3,
  VEKSysSHHead = 4,
  VEKSysSHOptions = 5,
  VEKSysSHAnswer = 6,
  VEKSysSHDelete = 7,
  VEKSysSHMethodEnd = 8,  // refused by SetMethod
};

// Indexes of the status table (GetStatusCode gives the code).
enum VEKSysSHStatus {
  VEKSysSH200 = 0, VEKSysSH201, VEKSysSH202, VEKSysSH204, VEKSysSH301, VEKSysSH302, VEKSysSH304,
  VEKSysSH400, VEKSysSH401, VEKSysSH403, VEKSysSH404, VEKSysSH500, VEKSysSH501, VEKSysSH502,
  VEKSysSH503, VEKSysSH203, VEKSysSH205, VEKSysSH206, VEKSysSH300, VEKSysSH303, VEKSysSH305,
  VEKSysSH306, VEKSysSH307, VEKSysSH402, VEKSysSH405, VEKSysSH406, VEKSysSH407, VEKSysSH408,
  VEKSysSH409, VEKSysSH410, VEKSysSH411, VEKSysSH412, VEKSysSH413, VEKSysSH414, VEKSysSH415,
  VEKSysSH416, VEKSysSH417, VEKSysSH504, VEKSysSH505, VEKSysSH100, VEKSysSH101,
  VEKSysSHStatusCount
};

enum VEKSysSHRqHeader {
  VEKSysSHKeepAlive = 0,
  VEKSysSHAccept = 1,
  VEKSysSHUserAgent = 2,
  VEKSysSHContentType = 3,
  VEKSysSHContentLength = 4,
  VEKSysSHConnectionClose = 5,
};

enum VEKSysSHChunkInfo {
  VEKSysSHNotChunked = 0,
  VEKSysSHFirstChunk = 1,  // with the header
  VEKSysSHNextChunk = 2,
  VEKSysSHLastChunk = 3,
};

enum VEKSysSHPVersion {
  VEKSysSHHTTP10 = 10,
  VEKSysSHHTTP11 = 11,
};

// Bits of the flags word (GetSpecialFlags).
constexpr uint32_t VEKSysSHContentOwned = 0x1;
constexpr uint32_t VEKSysSHCallerMark = 0x800;
constexpr uint32_t VEKSysSHDefaultUserAgent = 1u << 28;
constexpr uint32_t VEKSysSHKeepAliveBit = 1u << 29;
constexpr uint32_t VEKSysSHIsAnswer = 1u << 30;
constexpr uint32_t VEKSysSHAnswerToHead = 1u << 31;

// Flags of SetMethod, Send, EasyRequest and EasyAnswer.
constexpr int VEKSysSHFlagHeadAnswer = 0x400;  // SetMethod(6): the answer to a HEAD request
constexpr int VEKSysSHFlagMark = 0x800;        // SetMethod: sets the caller mark
constexpr int VEKSysSHFlagAwaitAnswer = 0x200; // Send: wait for the answer
constexpr int VEKSysSHFlagSendNow = 0x100;     // EasyRequest, EasyAnswer: send, not only build
constexpr int VEKSysSHFlagClose = 0x1000;      // EasyRequest, EasyAnswer: Connection: Close

// GetURI flags.
constexpr int VEKSysSHURIAbsolute = 8;  // "http://host:port" before the path
constexpr int VEKSysSHURIQuery = 16;    // the query too

// The data block that chunk reading exchanges with a foreign plug-in through ExtOperation
// (operation 1: the next chunk's size and maybe its bytes; 2: its bytes into buffer).
struct VEKSysSHChunkBlock {
  void* buffer;  // operation 1: a chunk the plug-in allocated with malloc, or null
  uint32_t size;
  uint32_t chunkSize;
};

class VEK_EXPORT VEKSysHTTPRequest : public VEKISysSockProtocolRq {
 public:
  VEKSysHTTPRequest();
  // mode 2 moves the texts and the content out of source; any other mode copies them.
  VEKSysHTTPRequest(VEKSysHTTPRequest& source, int mode);
  VEKSysHTTPRequest(const VEKSysHTTPRequest& source);
  // Value semantics, as the copying constructor.
  VEKSysHTTPRequest& operator=(const VEKSysHTTPRequest& source);

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // "K3 SubHTTP Protocol", the one text of ProtocolId().
  const char* GetProtocolId() override;
  ~VEKSysHTTPRequest() override;

  // 8 (or beyond): E_FAIL and method 0. 6 makes an answer (flag VEKSysSHFlagHeadAnswer: to
  // a HEAD request); flag VEKSysSHFlagMark sets the caller mark.
  virtual HRESULT SetMethod(VEKSysSHMethod method, int flags);
  virtual HRESULT SetStatus(VEKSysSHStatus status);
  // The custom reason of an answer.
  virtual HRESULT SetStatusString(const char* reason);
  // A path (and query) or an absolute "http://host[:port]/path" (which also sets the target
  // host and port; a port above 65535 or with other characters than digits is refused).
  // At most 2048 characters; E_FAIL for answers.
  virtual HRESULT SetURI(const char* uri);
  // Appends "?name=value".
  virtual HRESULT SetURIQuery(const char* name, const char* value);
  virtual HRESULT AddToURI(const char* text);
  // VEKSysSHKeepAlive clears / sets keep-alive, VEKSysSHUserAgent the default User-Agent.
  virtual HRESULT SkipDefaultRqHeader(VEKSysSHRqHeader header);
  virtual HRESULT RestoreDefaultRqHeader(VEKSysSHRqHeader header);
  // Accept, User-Agent, Content-Type lines (values cut to 1000 characters), the content
  // length (decimal), or Connection close.
  virtual HRESULT SetRqHeader(VEKSysSHRqHeader header, const char* value);
  virtual HRESULT SetChunkInfo(VEKSysSHChunkInfo info, uint16_t value);
  virtual HRESULT GetChunkInfo(VEKSysSHChunkInfo* info, uint16_t* value);
  // E_FAIL when not chunked.
  virtual HRESULT GetNextChunkSize(uint32_t* size);
  // The length of the first chunk-size line with its CR LF.
  virtual int GetChunkOffset();
  // -1 when chunked, else 0.
  virtual int IsChunked();
  // Reads the next chunk-size line (S_FALSE on time-out); socket codes are returned as
  // they are.
  virtual int WaitForNextChunk(VEKSockets* socket, int timeoutMs);
  // S_FALSE when size is smaller than the next chunk (nothing is read).
  virtual int ReceiveNextChunkInBuffer(void* buffer, uint32_t size, VEKSockets* socket);
  virtual int ReceiveNextChunkAsContent(VEKSockets* socket);
  // The line of a header (S_FALSE and an empty text when not set).
  virtual HRESULT GetRqHeader(VEKSysSHRqHeader header, char* buffer, uint32_t size);
  // mode 0 adopts the caller's malloc buffer, 1 copies it, 2 borrows it.
  virtual HRESULT SetContent(void* data, uint64_t size, int mode);
  virtual HRESULT GetMethod(VEKSysSHMethod* method);
  virtual HRESULT GetStatus(VEKSysSHStatus* status);
  virtual HRESULT GetStatusString(char* buffer, uint32_t size, uint32_t* outLength);
  // outLength receives the size needed with the NUL.
  virtual HRESULT GetURI(char* buffer, uint32_t size, uint32_t* outLength, int flags);
  // The target host (E_FAIL when it does not fit) and port (80 when none was given).
  virtual HRESULT GetTarget(char* host, uint32_t size, uint16_t* outPort);
  // The value of the query parameter with exactly that name; E_FAIL when the buffer has
  // no room for the value and its NUL (outLength receives the value's length).
  virtual HRESULT GetURIQuery(const char* name, char* buffer, uint32_t size, uint32_t* outLength);
  // Hands the content out; flag 1 keeps it, flag 2 requires owned content. outOwned is -1
  // when the caller now owns it (release with free).
  virtual HRESULT TransmitContent(void** out, uint32_t* outLength, int* outOwned, int flags);
  // The message text; E_FAIL when the buffer lacks room for it and one NUL.
  virtual HRESULT GetFullMessage(char* buffer, uint32_t size, uint32_t* outNeeded);
  virtual HRESULT GetFullMessageSize(uint32_t* size);
  // The low 32 bits of the content length.
  virtual HRESULT GetContentLength(uint32_t* length);
  // Reads a received message head (and the first chunk-size line of a chunked body).
  // S_OK; S_FALSE for a chunked head whose first size line is incomplete or 0; E_FAIL for
  // a message without length (no body); E_INVALIDARG for a head that is too long, has too
  // many lines, or frames its body ambiguously or beyond the limit.
  virtual HRESULT SetHeader(const char* text, uint32_t size);
  virtual HRESULT DebugDump(FILE* stream, const char* title, int flags);
  // Sends the message; with VEKSysSHFlagAwaitAnswer waits for the answer (*outAnswer, which
  // the caller deletes). socket: in, the connection to use; out, a connection made here and
  // kept open for keep-alive (the caller deletes it). outError: the socket code of a failure.
  // A request other than POST on a kept connection that the server closed before answering
  // is sent once more on a new connection.
  virtual HRESULT Send(int flags, VEKSysHTTPRequest** outAnswer, VEKSockets** socket,
                       int* outError);
  virtual HRESULT SetHTTPVersion(VEKSysSHPVersion version);
  virtual VEKSysSHPVersion GetHTTPVersion();

  // Free header text, one or more "Name: value" lines (CR LF between them); E_INVALIDARG
  // for null or a bare CR, LF or empty line, S_FALSE for empty, E_OUTOFMEMORY.
  HRESULT AddRqHeader(const char* text);

  // Cookies of this message.
  HRESULT SetServerCookie(const char* name, const char* value, const char* path);
  HRESULT SetClientCookie(const char* name, const char* value);
  // New copies (release with free).
  HRESULT GetCookie(const char* name, char** outValue, char** outPath);
  HRESULT GetCookieNamesList(char*** outArray);
  HRESULT ResetCookie(const char* name);
  HRESULT ResetAllCookies();
  // Pairs " name=value" up to the first CR LF; with flag bit 0 a "path=" pair gives the
  // path of the cookie before it.
  HRESULT SetCookiesFromString(const char* text, int flags);
  // Calls callback(context, "name=value ; path=path", 0) for each cookie with a path.
  HRESULT StoreCookies(const char* context, int (*callback)(const char*, const char*, int));

  uint32_t GetSpecialFlags() const { return m_flags; }
  int IsAnswerToHeadRequest() const { return (m_flags & VEKSysSHAnswerToHead) ? 1 : 0; }

  static int GetStatusCode(VEKSysSHStatus status);
  static const char* ProtocolId();
  static void SetDefaultHTTPVersion(VEKSysSHPVersion version);
  static VEKSysSHPVersion GetDefaultHTTPVersion();
  // The longest body a received message may announce (1 GiB unless changed).
  static void SetMaxContentLength(uint64_t bytes);
  static uint64_t GetMaxContentLength();

  // Builds a request (methods 1, 2, 3, 4, 7) and, with flag VEKSysSHFlagSendNow, sends it;
  // *request receives the built request, or the answer when one was awaited.
  static HRESULT EasyRequest(VEKSysSHMethod method, const char* uri, VEKSysHTTPRequest** request,
                             int flags, int sendFlags, VEKSockets** socket, int* outError);
  // Builds an answer (content copied) and, with VEKSysSHFlagSendNow, sends it on socket.
  static HRESULT EasyAnswer(VEKSysSHStatus status, const void* content, uint32_t size,
                            VEKSysHTTPRequest** request, int flags, VEKSockets** socket,
                            int* outError);

 protected:
  // The receive step of the plug-in: the first chunk-size line of a chunked body, read
  // after the head (S_OK, S_FALSE for an empty first chunk, E_INVALIDARG).
  HRESULT SetFirstChunkLine(const char* line, size_t length);
  friend class VEKSysSHProtocol;

 private:
  void CopyScalars(const VEKSysHTTPRequest& source);
  void CopyFrom(const VEKSysHTTPRequest& source);
  void MoveFrom(VEKSysHTTPRequest& source);
  void FreeTexts();
  // The text of the message (header part and chunk lines); size only when buffer is null.
  uint64_t WriteMessage(char* buffer);
  HRESULT ReadCookies(const char* head, size_t length);
  // The owned texts besides the URI, for copies and moves.
  static const std::array<char* VEKSysHTTPRequest::*, 6>& OwnedTexts();

  VEKSysSHMethod m_method = VEKSysSHNoMethod;
  VEKSysSHStatus m_status = VEKSysSH400;
  char* m_uri = nullptr;
  uint16_t m_uriCapacity = 0;
  char* m_userAgentLine = nullptr;
  char* m_acceptLine = nullptr;
  char* m_contentTypeLine = nullptr;
  char* m_freeHeader = nullptr;
  char* m_reason = nullptr;
  void* m_content = nullptr;
  uint64_t m_contentLength = 0;
  uint64_t m_contentSize = 0;  // bytes in the content buffer (the length may say more)
  char* m_targetHost = nullptr;
  uint16_t m_targetPort = 0;
  VEKSysHTTPCookie* m_cookies = nullptr;
  void* m_heldChunk = nullptr;
  uint32_t m_flags = VEKSysSHDefaultUserAgent | VEKSysSHKeepAliveBit;
  VEKSysSHChunkInfo m_chunkInfo = VEKSysSHNotChunked;
  uint32_t m_nextChunkSize = 0;
  uint16_t m_chunkOffset = 0;
  uint16_t m_chunkValue = 0;
  VEKSysSHPVersion m_version = VEKSysSHHTTP11;
};
