#pragma once

// Everything a game needs: include this one header.

#include <ravoved/foundation/log.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/foundation/timer.h>
#include <ravoved/netlib/message.h>
#include <ravoved/netlib/messagereceiver.h>
#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>
