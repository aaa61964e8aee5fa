#pragma once

// Public face of the HTTP client (contract shared with the windows; the
// transfer code behind it lives beside this file).

#include "transfer/memorystream.h"
#include "transfer/net/tuning.h"
#include "transfer/proxy/proxy.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum TWorkMode { wmRead, wmWrite };

class TIdHTTP;

// Keeps the user interface alive while the client waits on the network:
// the client calls ProcessMessages after every wait of at most IdleTimeOut
// milliseconds, whether data arrived in it or not. The client itself knows
// nothing of any window system.
class TIdAntiFreeze {
  public:
    std::function<void()> ProcessMessages;
    int IdleTimeOut = kIdleTimeOutMs;
    bool Active = true;
};

class TIdHTTP {
  public:
    TIdHTTP();
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // The blocking get: returns once a final response has been handled,
    // its body written into `stream` from its position on; throws an
    // Exception carrying the failure's message otherwise.
    void Get(const std::string& address, TMemoryStream& stream);
    // Closes the connection at once; allowed at any time, also from a
    // handler running nested inside Get.
    void Disconnect();

    // Whether the body delivered by the last work period arrived whole: the
    // declared length reached, the last chunk read, or a body that runs
    // until the close closed by the server. Valid from OnWorkEnd on.
    bool BodyComplete() const;
    // Whether the delivered body broke and the client waits to ask for it
    // again, or is asking: from the break until its bytes flow again.
    bool Retrying() const;

    TIdAntiFreeze* AntiFreeze = nullptr;
    // Test seam: the receive size, the connect limit and observers of the
    // traffic. The defaults are the client's own figures.
    TransferTuning Tuning;
    // The proxy variables every request of a get decides by, read from the
    // process's environment when the client is made; a test sets its own.
    ProxyEnvironment Environment = processProxyEnvironment();

    std::function<void(TIdHTTP* sender, TWorkMode mode, int64_t workCountMax)> OnWorkBegin;
    std::function<void(TIdHTTP* sender, TWorkMode mode, int64_t workCount)> OnWork;
    std::function<void(TIdHTTP* sender, TWorkMode mode)> OnWorkEnd;
    // The connection broke inside the delivered body and the client waits
    // before it asks for the rest: raised when the wait begins and as each
    // of its seconds passes, with the seconds left until the next attempt
    // (0: it is being made now). Raised inside the work period.
    std::function<void(TIdHTTP* sender, int secondsUntilRetry)> OnRetry;
    // The body's bytes flow again after a break: raised once, before the
    // work event of the first block that an attempt stores.
    std::function<void(TIdHTTP* sender)> OnRetryEnd;

  private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
