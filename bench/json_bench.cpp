// Outgoing payload serialisation: the program's JSON writer against juce::JSON and
// Poco::JSON::Stringifier on the same content, each starting from its own already built object.
#include "core/JsonValue.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <vector>

namespace
{
// One payload member in a form that favours no library, so the three builders below start from the
// same content. The kind says which of text, i and d holds the value; the other two keep their
// defaults and are not read.
struct Field
{
    const char* key;
    enum
    {
        Text,
        Int,
        Double
    } kind;
    std::string text;
    int i = 0;
    double d = 0.0;
};

// The id member stays first, because bigTextPayload() rewrites it by index.
std::vector<Field> mousePayload()
{
    return {
        { "id", Field::Text, "Mouse" },
        { "userid", Field::Text, "u-5f1c2a9e" },
        { "username", Field::Text, "Alice Example" },
        { "currentsession", Field::Text, "s-20261215-7781" },
        { "currenturl", Field::Text, "https://www.tavesk.example/session/7781?tab=main" },
        { "x", Field::Double, {}, 0, 0.421337 },
        { "y", Field::Double, {}, 0, 0.773105 },
        { "w", Field::Int, {}, 1280 },
        { "h", Field::Int, {}, 720 },
        { "button", Field::Int, {}, 0 },
    };
}

// The mouse payload's ten members plus a text of 65536 characters. Position 0 and every 97th after
// it is replaced, 676 in all. As 97 leaves 1 when divided by 3, the replacements go quote, Z, Z
// and round again: 0 gives a quote, 97 and 194 give Z, 291 a quote. That makes 226 quotes, which
// JSON must escape, so a writer cannot copy the text as one run.
std::vector<Field> bigTextPayload()
{
    auto fields = mousePayload();
    std::string text((size_t) 64 * 1024, 'a');
    for (size_t i = 0; i < text.size(); i += 97)
        text[i] = (i % 3 == 0) ? '"' : 'Z';
    fields[0].text = "Chat";
    fields.push_back({ "message", Field::Text, text });
    return fields;
}

// Assigns by kind, so that numbers reach the writer as numbers and not as text.
tavesk::JsonObject asJsonObject(const std::vector<Field>& fields)
{
    tavesk::JsonObject o;
    for (const auto& f : fields)
    {
        if (f.kind == Field::Text)
            o[f.key] = f.text;
        else if (f.kind == Field::Int)
            o[f.key] = f.i;
        else
            o[f.key] = f.d;
    }
    return o;
}

juce::var asVar(const std::vector<Field>& fields)
{
    // Reference counted: the var returned below takes hold of it, and the last var to let go
    // deletes it.
    auto* o = new juce::DynamicObject();
    for (const auto& f : fields)
    {
        if (f.kind == Field::Text)
            o->setProperty(f.key, juce::String::fromUTF8(f.text.data(), (int) f.text.size()));
        else if (f.kind == Field::Int)
            o->setProperty(f.key, f.i);
        else
            o->setProperty(f.key, f.d);
    }
    return juce::var(o);
}

Poco::JSON::Object::Ptr asPoco(const std::vector<Field>& fields)
{
    // The smart pointer owns the object from here on, so the caller has nothing to delete.
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object();
    for (const auto& f : fields)
    {
        if (f.kind == Field::Text)
            o->set(f.key, f.text);
        else if (f.kind == Field::Int)
            o->set(f.key, f.i);
        else
            o->set(f.key, f.d);
    }
    return o;
}

// Each writer is timed twice: into an output buffer reserved ahead and reused, as a sender that
// keeps one buffer does (the writer's own work), and into a fresh buffer per text, which adds the
// allocator's growing and freeing of it.

// A stream buffer over storage kept from text to text: rewinding keeps the storage.
class ReusedBuffer : public std::streambuf
{
public:
    // At least 16 bytes, since overflow() grows by doubling and a size of 0 would stay 0.
    explicit ReusedBuffer(size_t capacity) : m_storage(std::max<size_t>(capacity, 16)) { rewind(); }

    void rewind() { setp(m_storage.data(), m_storage.data() + m_storage.size()); }
    size_t size() const { return static_cast<size_t>(pptr() - pbase()); }

protected:
    // Called when the put area is full. With 16 bytes all used, the storage becomes 32, the
    // position is put back to 16, c is stored at index 16 and size() is then 17.
    int_type overflow(int_type c) override
    {
        // End-of-file as the argument carries no character to store; any other value returned
        // reports success.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        // Taken before the resize, which may move the storage and leave the old pointers dangling;
        // setp() also puts the position back to the start.
        const auto used = size();
        m_storage.resize(m_storage.size() * 2);
        setp(m_storage.data(), m_storage.data() + m_storage.size());
        pbump(static_cast<int>(used));
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

private:
    std::vector<char> m_storage;
};

// The length of the payload's text, so each reserved buffer is sized once to hold it.
template <auto Payload>
size_t textLength()
{
    // Measured with the program's writer. Should another writer's text be longer, ReusedBuffer
    // grows during an early text and keeps the larger storage for the rest.
    return tavesk::JsonValue::serialize(asJsonObject(Payload())).size();
}

// Times one writer: write() writes one text and gives its length in bytes.
template <typename Write>
void timeTexts(benchmark::State& state, Write write)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        bytes += write();
        // Makes the compiler treat memory as read here, so that writes to a buffer reused by the
        // next round are not dropped as dead.
        benchmark::ClobberMemory();
    }
    // The total over all rounds, which the library divides by the time to give bytes per second.
    state.SetBytesProcessed((int64_t) bytes);
}

template <auto Payload>
void taveskFresh(benchmark::State& state)
{
    // Built outside the timed loop, so only the writing is measured.
    const auto object = asJsonObject(Payload());
    timeTexts(state,
              [&]
              {
                  auto text = tavesk::JsonValue::serialize(object);
                  benchmark::DoNotOptimize(text);
                  return text.size();
              });
}

template <auto Payload>
void taveskReserved(benchmark::State& state)
{
    const auto object = asJsonObject(Payload());
    std::string text;
    text.reserve(textLength<Payload>());
    timeTexts(state,
              [&]
              {
                  // Empties the text but keeps its capacity; without it appendObject() would add
                  // each text after the last.
                  text.clear();
                  tavesk::JsonValue::appendObject(text, object);
                  benchmark::DoNotOptimize(text.data());
                  return text.size();
              });
}

template <auto Payload>
void juceFresh(benchmark::State& state)
{
    const auto object = asVar(Payload());
    timeTexts(state,
              [&]
              {
                  // The text goes on the wire as UTF-8 bytes, as the writer's does.
                  auto text = juce::JSON::toString(object, true).toStdString();
                  benchmark::DoNotOptimize(text);
                  return text.size();
              });
}

template <auto Payload>
void juceReserved(benchmark::State& state)
{
    const auto object = asVar(Payload());
    juce::MemoryOutputStream text(textLength<Payload>());
    timeTexts(state,
              [&]
              {
                  // Goes back to the start without giving up the memory block.
                  text.reset();
                  juce::JSON::writeToStream(text, object, true);
                  benchmark::DoNotOptimize(text.getData());
                  return text.getDataSize();
              });
}

template <auto Payload>
void pocoFresh(benchmark::State& state)
{
    const auto object = asPoco(Payload());
    timeTexts(state,
              [&]
              {
                  std::ostringstream out;
                  Poco::JSON::Stringifier::stringify(*object, out);
                  // str() copies the characters out of the stream, and that copy is part of the
                  // time.
                  auto text = out.str();
                  benchmark::DoNotOptimize(text);
                  return text.size();
              });
}

template <auto Payload>
void pocoReserved(benchmark::State& state)
{
    const auto object = asPoco(Payload());
    // Declared before the stream that points to it, so it is destroyed after it.
    ReusedBuffer buffer(textLength<Payload>());
    std::ostream out(&buffer);
    timeTexts(state,
              [&]
              {
                  buffer.rewind();
                  Poco::JSON::Stringifier::stringify(*object, out);
                  return buffer.size();
              });
}
} // namespace

// Names are payload/buffer/writer; bench/run compares the writers of one payload and buffer.
#define TAVESK_JSON_BENCHMARKS(payload, name)                                                                          \
    BENCHMARK(taveskReserved<payload>)->Name(name "/reserved/tavesk");                                                 \
    BENCHMARK(juceReserved<payload>)->Name(name "/reserved/juce");                                                     \
    BENCHMARK(pocoReserved<payload>)->Name(name "/reserved/poco");                                                     \
    BENCHMARK(taveskFresh<payload>)->Name(name "/fresh/tavesk");                                                       \
    BENCHMARK(juceFresh<payload>)->Name(name "/fresh/juce");                                                           \
    BENCHMARK(pocoFresh<payload>)->Name(name "/fresh/poco")

// Registers six benchmarks, from mouse/reserved/tavesk to mouse/fresh/poco. The name must be a
// string literal, as the macro joins it to the rest by literal concatenation.
TAVESK_JSON_BENCHMARKS(mousePayload, "mouse");
TAVESK_JSON_BENCHMARKS(bigTextPayload, "text64k");

BENCHMARK_MAIN();
