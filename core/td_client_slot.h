#pragma once

// Whether a TDLib client may start now. TDLib serves one client per process
// at a time: td_receive serves every client of the process and must be
// called by one thread alone. The slot is the right to have that client.
// Every transport holds it from its construction until it has closed; a
// program with more than one user of TDLib (the desktop program's run and
// its proxy check) takes it on the UI thread before it starts the user's
// thread and hands it to the client, so the two never meet in the transport.

#include <atomic>
#include <memory>
#include <stdexcept>

namespace orvanta {

// A client was opened while the slot was held elsewhere.
class TdClientBusy : public std::runtime_error {
public:
    TdClientBusy();
};

class TdClientSlot {
public:
    // The process's slot, held for as long as a copy of the pointer lives;
    // null while it is held elsewhere.
    static std::shared_ptr<TdClientSlot> take();

    ~TdClientSlot();
    TdClientSlot(const TdClientSlot&) = delete;
    TdClientSlot& operator=(const TdClientSlot&) = delete;

    // A transport opens on the slot; false while another one is open on it.
    bool open_transport();
    void close_transport();

private:
    TdClientSlot() = default;
    std::atomic<bool> transport_open_{false};
};

}  // namespace orvanta
