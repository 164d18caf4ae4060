/*
 * Turns bytes into the forms the peer sends and journals, and back: base64, JSON, WebSocket frames
 * and HTTP response heads. The functions are independent of any connection state; those that take
 * a socket use it for the call alone. putBytes() builds on isUtf8() and toBase64() to fit
 * arbitrary bytes into JSON.
 */
#include "Wire.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>

#include <sstream>
#include <stdexcept>

namespace tavesk::peer
{

std::string toBase64(const std::string& bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // Zero turns off the encoder's line breaks, which would otherwise split long values.
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    // Closing writes the last incomplete group and its padding, so it must come before out.str().
    encoder.close();
    return out.str();
}

std::string fromBase64(const std::string& text)
{
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    // Stream-buffer iterators take the decoded bytes as they are, whereas formatted reading would
    // skip whitespace.
    return std::string(std::istreambuf_iterator<char>(decoder), {});
}

bool isUtf8(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end)
    {
        // The lead byte tells how many continuation bytes follow: 0xC3 >> 5 is 6, so one more is
        // needed, and 0xA9 >> 6 is 2, so it fits. A sequence cut off by the end of the input gives
        // false.
        unsigned c = *p++;
        int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
        if (more < 0 || end - p < more)
            return false;
        for (int i = 0; i < more; ++i)
            if ((*p++ >> 6) != 0x2)
                return false;
    }
    return true;
}

// A long value is cut, and its full size goes under the key plus "size". If the cut falls inside a
// UTF-8 character, the kept part goes out as base64, so "payload" becomes "payload64".
void putBytes(Poco::JSON::Object& entry, const std::string& key, const std::string& bytes)
{
    std::string kept = bytes.size() > maxJournalBytes ? bytes.substr(0, maxJournalBytes) : bytes;
    if (bytes.size() > maxJournalBytes)
        entry.set(key + "size", static_cast<Poco::UInt64>(bytes.size()));
    if (isUtf8(kept))
        entry.set(key, kept);
    else
        entry.set(key + "64", toBase64(kept));
}

// Pairs in an array, unlike keys of an object, let a header name appear more than once.
Poco::JSON::Array::Ptr headerPairs(const Poco::Net::NameValueCollection& headers)
{
    Poco::JSON::Array::Ptr pairs = new Poco::JSON::Array;
    for (const auto& [name, value] : headers)
    {
        Poco::JSON::Array::Ptr pair = new Poco::JSON::Array;
        pair->add(name);
        pair->add(value);
        pairs->add(pair);
    }
    return pairs;
}

std::string toJson(const Poco::Dynamic::Var& value)
{
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(value, out);
    return out.str();
}

// Gives null both for malformed text and for valid JSON that is not an object, such as an array.
Poco::JSON::Object::Ptr parseObject(const std::string& text)
{
    try
    {
        Poco::JSON::Parser parser;
        auto value = parser.parse(text);
        if (value.type() == typeid(Poco::JSON::Object::Ptr))
            return value.extract<Poco::JSON::Object::Ptr>();
    }
    catch (const Poco::Exception&)
    {
    }
    return {};
}

// Leading dots are dropped along with characters outside the set: "../a b" gives "ab". At most 100
// characters are kept, and an empty result becomes "file".
std::string safeName(const std::string& text)
{
    std::string name;
    for (char c : text)
    {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
                    || c == '_';
        if (keep && !(c == '.' && name.empty()) && name.size() < 100)
            name += c;
    }
    return name.empty() ? "file" : name;
}

void sendAll(Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    sendAll(socket, bytes.data(), bytes.size());
}

void sendAll(Poco::Net::StreamSocket& socket, const char* bytes, size_t size)
{
    size_t sent = 0;
    while (sent < size)
    {
        // A piece of at most 1 << 20 bytes fits the int that sendBytes() takes. The loop advances
        // by what was really sent, which may be less.
        int n = socket.sendBytes(bytes + sent, static_cast<int>(std::min<size_t>(size - sent, 1 << 20)));
        if (n <= 0)
            throw Poco::IOException("connection closed while sending");
        sent += static_cast<size_t>(n);
    }
}

const char* generatedRun(uint64_t at, size_t size)
{
    // One period longer than the longest run, so a run may start at any phase of the pattern.
    static const std::string pattern = []
    {
        std::string bytes(generatedRunMax + 26, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = generatedByte(i);
        return bytes;
    }();
    if (size > generatedRunMax)
        throw std::invalid_argument("generated run too long");
    // At 30 the run starts at 30 % 26 = 4. The offset is at most 25, so the longest run still ends
    // inside the pattern.
    return pattern.data() + at % 26;
}

std::string encodeFrame(int opcode, bool fin, const std::string& payload, int64_t announcedLength, int reserved,
                        const std::string& maskKey)
{
    // An announced length changes the header alone; the payload is still appended whole. A
    // negative value means the payload's real size.
    uint64_t length = announcedLength >= 0 ? static_cast<uint64_t>(announcedLength) : payload.size();
    const char maskBit = maskKey.size() == 4 ? static_cast<char>(0x80) : 0;
    std::string frame;
    frame += static_cast<char>((fin ? 0x80 : 0) | (reserved & 0x07) << 4 | (opcode & 0x0f));
    if (length < 126)
    {
        frame += static_cast<char>(maskBit | static_cast<char>(length));
    }
    else if (length < 65536)
    {
        // The value 126 says that two length bytes follow, high byte first: 300 is written as 0x01
        // 0x2c.
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xff);
    }
    else
    {
        frame += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xff);
    }
    if (maskBit == 0)
        return frame + payload;
    frame += maskKey;
    for (size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ maskKey[i % 4]);
    return frame;
}

void resetConnection(Poco::Net::StreamSocket& socket)
{
    try
    {
        // Lingering for zero seconds makes the close send a TCP reset. For TLS, abort() also skips
        // the orderly shutdown that close() would attempt.
        socket.setLinger(true, 0);
        if (dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(socket.impl()) != nullptr)
            Poco::Net::SecureStreamSocket(socket).abort();
        else
            socket.close();
    }
    catch (const Poco::Exception&)
    {
    }
}

std::string responseHead(int status, const HeaderList& headers)
{
    // Poco's status type holds no code of 512 or more: such a code is sent with a reason of its own.
    auto reason =
        status >= 0 && status < 512
            ? Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status))
            : std::string("Odd");
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // The extra line break forms the empty line that ends the head, so a body can follow directly.
    return head + "\r\n";
}

} // namespace tavesk::peer
