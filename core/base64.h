#pragma once

// Base64 with padding (RFC 4648), the one encoding of the bytes that the
// stored files carry as text: the session text and the protected values.

#include <string>
#include <string_view>

namespace orvanta {

std::string base64_encode(std::string_view bytes);

// Accepts only what base64_encode makes: the standard alphabet, padding to a
// multiple of four and no stray bits in the last character, so one value has
// one text. Returns false for anything else.
bool base64_decode(std::string_view text, std::string& bytes);

}  // namespace orvanta
