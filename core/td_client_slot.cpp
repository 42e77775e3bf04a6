#include "core/td_client_slot.h"

namespace orvanta {

namespace {

std::atomic<bool> slot_taken{false};

}  // namespace

TdClientBusy::TdClientBusy() : std::runtime_error("в программе уже открыт клиент TDLib") {}

std::shared_ptr<TdClientSlot> TdClientSlot::take()
{
    if (slot_taken.exchange(true)) {
        return nullptr;
    }
    return std::shared_ptr<TdClientSlot>(new TdClientSlot());
}

TdClientSlot::~TdClientSlot()
{
    slot_taken = false;
}

bool TdClientSlot::open_transport()
{
    return !transport_open_.exchange(true);
}

void TdClientSlot::close_transport()
{
    transport_open_ = false;
}

}  // namespace orvanta
