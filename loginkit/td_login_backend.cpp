#include "loginkit/td_login_backend.h"

#include <optional>
#include <stdexcept>

#include "core/secret_memory.h"
#include "core/session_folder.h"
#include "core/session_store.h"

namespace loginkit {

namespace {

using nlohmann::json;

// Gives a failed request the shape of a TDLib error object, so the caller reads it as an answer
// instead of catching an exception.
json error_answer(const orvanta::TdError& error)
{
    return {{"@type", "error"}, {"code", error.code()}, {"message", error.what()}};
}

class TdLoginBackend final : public LoginBackend {
public:
    TdLoginBackend(orvanta::TdClientOptions options, std::filesystem::path temporary_root)
        : options_(options), temporary_root_(std::move(temporary_root))
    {
    }

    // After a finished export or an earlier discard() both pointers are null and this does
    // nothing.
    ~TdLoginBackend() override { discard(); }

    void open(std::int32_t api_id, const std::string& api_hash) override
    {
        // Sweeps before this login's own folder exists, so that one cannot be among those removed.
        orvanta::remove_stale_session_folders(temporary_root_);
        folder_ = std::make_unique<orvanta::SessionFolder>(temporary_root_);
        client_ = std::make_unique<orvanta::TdClient>(options_);
        api_id_ = api_id;
        orvanta::TdParameters parameters =
            orvanta::session_parameters(*folder_, false, api_id, api_hash);
        // Declared after parameters, so it is destroyed first, while the string still exists, even
        // when start() throws.
        const orvanta::WipedAtExit wiped_hash(parameters.api_hash);
        try {
            first_state_ = client_->start(parameters);
        } catch (const orvanta::TdError& error) {
            throw std::runtime_error(std::string("TDLib не принял API ID и API Hash: ") +
                                     error.what());
        }
    }

    json next_state(const StopCheck& stop) override
    {
        // Served once, without waiting. If start() gave sequence 3, this call returns that state
        // and the next one passes 3 to the wait.
        if (first_state_) {
            last_sequence_ = first_state_->sequence;
            json state = std::move(first_state_->object);
            first_state_.reset();
            return state;
        }
        try {
            // The wait has no practical time limit, so stop is the way to end it early; that
            // arrives as TdAbandoned.
            const auto state = client_->wait_authorization_state(
                last_sequence_, std::chrono::milliseconds::max(), {{}, stop});
            if (!state) {
                throw std::runtime_error("TDLib не сообщил состояния входа.");
            }
            last_sequence_ = state->sequence;
            return state->object;
        } catch (const orvanta::TdAbandoned&) {
            throw BrokenOff();
        }
    }

    json request(const json& query, const StopCheck& stop) override
    {
        try {
            return client_->request(query, {{}, stop});
        } catch (const orvanta::TdError& error) {
            return error_answer(error);
        } catch (const orvanta::TdAbandoned&) {
            throw BrokenOff();
        }
    }

    std::string close_and_export() override
    {
        // The export needs both client and folder alive; if it throws, both stay set for
        // discard().
        std::string text = orvanta::export_session(*client_, *folder_, api_id_);
        client_.reset();
        folder_->remove();
        folder_.reset();
        return text;
    }

    void discard() noexcept override
    {
        // The client's destructor closes it (bounded by close_timeout) before
        // the folder with its database goes away.
        client_.reset();
        folder_.reset();
    }

private:
    orvanta::TdClientOptions options_;
    std::filesystem::path temporary_root_;
    std::unique_ptr<orvanta::SessionFolder> folder_;
    std::unique_ptr<orvanta::TdClient> client_;
    std::optional<orvanta::AuthorizationState> first_state_;
    std::uint64_t last_sequence_ = 0;
    std::int32_t api_id_ = 0;
};

}  // namespace

orvanta::TdClientOptions login_client_options()
{
    orvanta::TdClientOptions options;
    options.flood_sleep_threshold = std::chrono::seconds(30);
    return options;
}

// The new backend only stores its arguments; no folder or client exists until open().
std::unique_ptr<LoginBackend> make_td_login_backend(orvanta::TdClientOptions options,
                                                    std::filesystem::path temporary_root)
{
    return std::make_unique<TdLoginBackend>(options, std::move(temporary_root));
}

}  // namespace loginkit
