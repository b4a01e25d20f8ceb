// Result codes of the socket classes (VEKSockets, VEKSocketConnector, VEKUDPSocket),
// grouped by range: 0 success, 0x1xxx object state, 0x2xxx set-up and arguments, 0x3xxx
// closed connection, 0x4xxx transfer.
#pragma once

constexpr int VEKSOCK_OK = 0;
constexpr int VEKSOCK_NOT_DECLARED = 0x1001;     // status of a connector not declared yet
constexpr int VEKSOCK_DECLARING = 0x1002;        // connector status while Declare runs; UDP failures
constexpr int VEKSOCK_NO_STATE = 0x1003;         // no state record; TCP_NODELAY refused; waiting refused
constexpr int VEKSOCK_UDP_MULTICAST_IF = 0x2001;
constexpr int VEKSOCK_UDP_SOCKET = 0x2002;
constexpr int VEKSOCK_UDP_OPTION = 0x2003;
constexpr int VEKSOCK_BIND_FAILED = 0x2004;      // connector: nothing bound; UDP: bind failed
constexpr int VEKSOCK_LISTEN_FAILED = 0x2005;    // connector: resolution or listen failed
constexpr int VEKSOCK_ADDRESS_FAILED = 0x2006;   // connector: bound address or port unreadable
constexpr int VEKSOCK_ACCEPT_FAILED = 0x2007;    // connector: nothing pending, or accept failed
constexpr int VEKSOCK_NOT_LISTENING = 0x2008;    // connector not declared
constexpr int VEKSOCK_BAD_ARGUMENT = 0x2009;     // a required argument is null or negative
constexpr int VEKSOCK_NO_SERVICE = 0x200A;       // no such service name
constexpr int VEKSOCK_CLOSED = 0x3001;           // status of a closed socket
constexpr int VEKSOCK_NOT_OPEN = 0x3002;         // not open; polling failed; Peek without buffer or memory
constexpr int VEKSOCK_NO_SOCKET = 0x4001;        // ConnectTo: no socket could be created
constexpr int VEKSOCK_RESOLVE_FAILED = 0x4002;   // local host name or peer address not resolved
constexpr int VEKSOCK_CONNECT_FAILED = 0x4003;   // no address of the peer accepted
constexpr int VEKSOCK_RECEIVE_FAILED = 0x4004;   // receive failed or the peer closed
constexpr int VEKSOCK_SEND_FAILED = 0x4005;
constexpr int VEKSOCK_SEND_INCOMPLETE = 0x4006;  // also null data with a length
constexpr int VEKSOCK_RECEIVE_INCOMPLETE = 0x4007;  // also null buffer, Peek too far, bad option
constexpr int VEKSOCK_ALREADY_CONNECTED = 0x4008;
constexpr int VEKSOCK_BUFFER_TOO_SMALL = 0x4009;  // the needed length is returned beside it
constexpr int VEKSOCK_CLOSE_NOT_OPEN = 0x400A;
constexpr int VEKSOCK_TIMEOUT = 0x400B;
constexpr int VEKSOCK_NOTHING_RECEIVED = 0x400C;  // SmartReceive
constexpr int VEKSOCK_PARTLY_RECEIVED = 0x400D;   // SmartReceive
constexpr int VEKSOCK_PROTOCOL_ATTACHED = 0x4021; // another plug-in is attached
constexpr int VEKSOCK_NO_PROTOCOL = 0x4022;       // no plug-in given or attached
constexpr int VEKSOCK_PROTOCOL_SEND = 0x4023;     // the plug-in's send sequence failed
constexpr int VEKSOCK_PROTOCOL_REFUSED = 0x4024;  // null request, or refused by the plug-in
