#include "VEKSysSHRequest.h"

VEKSysSHRequest::~VEKSysSHRequest() = default;

HRESULT VEKSysSHRequest::SetCommand(const char* command) { return SetURI(command); }

HRESULT VEKSysSHRequest::GetCommand(char* buffer, uint32_t size, uint32_t* outLength) {
  return GetURI(buffer, size, outLength, 0);
}

HRESULT VEKSysSHRequest::GetCommand(const char*) { return E_FAIL; }

HRESULT VEKSysSHRequest::SetParameter(const char* name, const char* value) {
  return SetURIQuery(name, value);
}

HRESULT VEKSysSHRequest::GetParameter(const char* name, char* buffer, uint32_t size,
                                      uint32_t* outLength) {
  return GetURIQuery(name, buffer, size, outLength);
}

HRESULT VEKSysSHRequest::GetParameters(char***, char***, int*) { return E_FAIL; }
