// A VEKSysHTTPRequest of the request/response protocol: the URI path is the command and
// the query holds the parameters ("?name=value" pairs). Requests received by
// VEKSysSHProtocol are of this class.
#pragma once

#include <cstdint>

#include "VEKSysHTTPRequest.h"

class VEK_EXPORT VEKSysSHRequest : public VEKSysHTTPRequest {
 public:
  VEKSysSHRequest() = default;
  // mode as for VEKSysHTTPRequest: 2 moves, others copy.
  VEKSysSHRequest(VEKSysHTTPRequest& source, int mode) : VEKSysHTTPRequest(source, mode) {}
  VEKSysSHRequest(const VEKSysSHRequest& source) = default;
  VEKSysSHRequest& operator=(const VEKSysSHRequest& source) = default;
  ~VEKSysSHRequest() override;

  // SetURI.
  virtual HRESULT SetCommand(const char* command);
  // GetURI without the absolute prefix and without the query.
  virtual HRESULT GetCommand(char* buffer, uint32_t size, uint32_t* outLength);
  // E_FAIL.
  virtual HRESULT GetCommand(const char* text);
  // SetURIQuery.
  virtual HRESULT SetParameter(const char* name, const char* value);
  // GetURIQuery.
  virtual HRESULT GetParameter(const char* name, char* buffer, uint32_t size, uint32_t* outLength);
  // E_FAIL.
  virtual HRESULT GetParameters(char*** outNames, char*** outValues, int* outCount);
};
