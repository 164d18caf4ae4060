#pragma once

// Byte-level helpers of the test peer: frames, raw HTTP heads, journal values.

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/StreamSocket.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavesk::peer
{

// Largest body, frame or message the peer accepts from a client; bigger ones are refused.
constexpr size_t maxClientBytes = 64u << 20;
// Journal entries keep at most this much of a body or payload; the full size is noted beside it.
constexpr size_t maxJournalBytes = 1u << 20;

std::string toBase64(const std::string& bytes);
std::string fromBase64(const std::string& text);
bool isUtf8(const std::string& bytes);

// Puts bytes under key as text when they are UTF-8, else under key + "64" as Base64; longer than
// maxJournalBytes they are cut, with key + "size" holding the full length.
void putBytes(Poco::JSON::Object& entry, const std::string& key, const std::string& bytes);

Poco::JSON::Array::Ptr headerPairs(const Poco::Net::NameValueCollection& headers);
std::string toJson(const Poco::Dynamic::Var& value);
Poco::JSON::Object::Ptr parseObject(const std::string& text); // null unless a JSON object

// Letters, digits, ".", "-" and "_" only, no leading dot, at most 100 characters; never empty.
std::string safeName(const std::string& text);

void sendAll(Poco::Net::StreamSocket& socket, const std::string& bytes);

// A server frame. announcedLength, when given, is written in the header in place of the payload's
// real length. reserved (0 to 7) goes into the RSV bits, and a four-byte maskKey masks the payload
// and sets the mask bit: both are faults, which a client must refuse.
std::string encodeFrame(int opcode, bool fin, const std::string& payload, int64_t announcedLength = -1,
                        int reserved = 0, const std::string& maskKey = {});

// An abrupt end: the peer sees a TCP reset, with no TLS close alert before it.
void resetConnection(Poco::Net::StreamSocket& socket);

using HeaderList = std::vector<std::pair<std::string, std::string>>;
std::string responseHead(int status, const HeaderList& headers);

// The pattern of generated download bodies: byte i is 'a' + i % 26.
inline char generatedByte(uint64_t i)
{
    return static_cast<char>('a' + i % 26);
}

} // namespace tavesk::peer
