// Login: the phone number, the code, the password and registration, and what a signed-in account
// answers.

#include "client.h"
#include "schema.h"

namespace stand_in {

namespace {

// Decides whether wait_code_object adds a length to the code type. A type missing from this list
// is sent without one.
bool code_type_has_length(const std::string& type)
{
    return type == "authenticationCodeTypeTelegramMessage" || type == "authenticationCodeTypeSms" ||
           type == "authenticationCodeTypeCall" || type == "authenticationCodeTypeMissedCall" ||
           type == "authenticationCodeTypeFragment";
}

}  // namespace

// Falls back to a bare user when the world has no account: a stored user_id of 555 gives id 555, a
// stored 0 gives id 100. become_ready writes the id back to stored_, so later fallbacks keep it.
Json Client::me() const
{
    if (world_.has_account) {
        return world_.me;
    }
    return Schema::get().make("user", {{"id", stored_.user_id != 0 ? stored_.user_id : 100},
                                       {"have_access", true},
                                       {"type", {{"@type", "userTypeRegular"}}}});
}

// The length is the byte count of the scripted code, so "12345" gives 5. next_type is SMS with
// that same length, whatever the current type.
Json Client::wait_code_object(const std::string& code_type) const
{
    const auto length = static_cast<std::int64_t>(world_.code.size());
    Json type = {{"@type", code_type}};
    if (code_type_has_length(code_type)) {
        type["length"] = length;
    }
    Json info = {{"phone_number", entered_phone_},
                 {"type", type},
                 {"next_type", {{"@type", "authenticationCodeTypeSms"}, {"length", length}}},
                 {"timeout", 60}};
    return Schema::get().make("authorizationStateWaitCode", {{"code_info", info}});
}

// Reached from check_code, check_password and register_user. The sign-in is recorded and saved
// first, then my_id and the account's own user are sent, and the ready state comes last, so an
// application that reacts to ready already knows who it is.
void Client::become_ready()
{
    const auto user_id = int_field(me(), "id");
    stored_.signed_in = true;
    stored_.user_id = user_id;
    save_binlog();
    // The value is a string because TDLib's JSON interface carries 64-bit integers that way.
    options_["my_id"] = {{"@type", "optionValueInteger"}, {"value", std::to_string(user_id)}};
    update("updateOption", {{"name", "my_id"}, {"value", options_["my_id"]}});
    announce_user(user_id);
    set_auth(Auth::ready);
}

void Client::set_phone_number(const Json& request)
{
    // The later login states are accepted too, so the application can go back and enter the number
    // again.
    if (auth_ != Auth::wait_phone && auth_ != Auth::wait_code && auth_ != Auth::wait_password &&
        auth_ != Auth::wait_registration) {
        fail(request, 400, "Call to setAuthenticationPhoneNumber unexpected");
        return;
    }
    const auto phone = string_field(request, "phone_number");
    if (phone.empty()) {
        fail(request, 400, "Phone number must be non-empty");
        return;
    }
    // Both sides are compared as digits, while entered_phone_ keeps the text as it was typed. A
    // world without an account refuses every number.
    if (!world_.has_account || digits_of(phone) != world_.phone_digits) {
        fail(request, 400, "PHONE_NUMBER_INVALID");
        return;
    }
    // wait_code_object reads entered_phone_, so it has to be set before the state changes.
    // Resetting code_type_ also undoes an earlier switch to SMS by resend_code.
    entered_phone_ = phone;
    code_type_ = world_.code_type;
    set_auth(Auth::wait_code);
    reply(request, Json{{"@type", "ok"}});
}

void Client::check_code(const Json& request)
{
    if (auth_ != Auth::wait_code) {
        fail(request, 400, "Call to checkAuthenticationCode unexpected");
        return;
    }
    // A wrong code leaves the state alone, so the application can try again.
    if (string_field(request, "code") != world_.code) {
        fail(request, 400, "PHONE_CODE_INVALID");
        return;
    }
    // Registration wins over a password: a world with both goes to register_user, which ends in
    // become_ready without asking for the password.
    if (world_.needs_registration) {
        set_auth(Auth::wait_registration);
    } else if (world_.password) {
        set_auth(Auth::wait_password);
    } else {
        become_ready();
    }
    reply(request, Json{{"@type", "ok"}});
}

void Client::resend_code(const Json& request)
{
    if (auth_ != Auth::wait_code) {
        fail(request, 400, "Call to resendAuthenticationCode unexpected");
        return;
    }
    // Just the delivery type changes. check_code still compares with the same world_.code.
    code_type_ = "authenticationCodeTypeSms";
    set_auth(Auth::wait_code);
    reply(request, Json{{"@type", "ok"}});
}

void Client::check_password(const Json& request)
{
    if (auth_ != Auth::wait_password) {
        fail(request, 400, "Call to checkAuthenticationPassword unexpected");
        return;
    }
    if (string_field(request, "password") != world_.password.value_or("")) {
        fail(request, 400, "PASSWORD_HASH_INVALID");
        return;
    }
    become_ready();
    reply(request, Json{{"@type", "ok"}});
}

void Client::register_user(const Json& request)
{
    if (auth_ != Auth::wait_registration) {
        fail(request, 400, "Call to registerUser unexpected");
        return;
    }
    const auto first_name = string_field(request, "first_name");
    // size() counts bytes, not characters: 64 bytes pass and 65 are refused. The last name is
    // taken unchecked.
    if (first_name.empty() || first_name.size() > 64) {
        fail(request, 400, "FIRSTNAME_INVALID");
        return;
    }
    // The names must be in world_.me before become_ready, because the user it announces is built
    // from there. The copy in world_.users keeps lookups through that map in step.
    world_.me["first_name"] = first_name;
    world_.me["last_name"] = string_field(request, "last_name");
    world_.users[int_field(world_.me, "id")] = world_.me;
    become_ready();
    reply(request, Json{{"@type", "ok"}});
}

void Client::get_account_ttl(const Json& request)
{
    reply(request, Schema::get().make("accountTtl", {{"days", 365}}));
}

void Client::get_me(const Json& request)
{
    // announce_user sends the user just once, so repeated calls add no further updateUser.
    const auto user_id = int_field(me(), "id");
    announce_user(user_id);
    reply(request, user_object(user_id));
}

}  // namespace stand_in
