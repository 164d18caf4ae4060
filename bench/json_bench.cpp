// Outgoing payload serialisation: the program's JSON writer against juce::JSON::toString and
// Poco::JSON::Stringifier on the same content, each starting from its own already built object.
#include "core/JsonValue.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace
{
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

std::vector<Field> bigTextPayload()
{
    auto fields = mousePayload();
    std::string text(64 * 1024, 'a');
    for (size_t i = 0; i < text.size(); i += 97)
        text[i] = (i % 3 == 0) ? '"' : 'Z';
    fields[0].text = "Chat";
    fields.push_back({ "message", Field::Text, text });
    return fields;
}

juce::JsonObject asJsonObject(const std::vector<Field>& fields)
{
    juce::JsonObject o;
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

template <auto Payload>
void taveskWriter(benchmark::State& state)
{
    const auto object = asJsonObject(Payload());
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto text = juce::JsonValue::serialize(object);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed((int64_t) bytes);
}

template <auto Payload>
void juceToString(benchmark::State& state)
{
    const auto object = asVar(Payload());
    size_t bytes = 0;
    for (auto _ : state)
    {
        // The text goes on the wire as UTF-8 bytes, as the writer's does.
        auto text = juce::JSON::toString(object, true).toStdString();
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed((int64_t) bytes);
}

template <auto Payload>
void pocoStringifier(benchmark::State& state)
{
    const auto object = asPoco(Payload());
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(*object, out);
        auto text = out.str();
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed((int64_t) bytes);
}
} // namespace

BENCHMARK(taveskWriter<mousePayload>)->Name("mouse/tavesk");
BENCHMARK(juceToString<mousePayload>)->Name("mouse/juce");
BENCHMARK(pocoStringifier<mousePayload>)->Name("mouse/poco");
BENCHMARK(taveskWriter<bigTextPayload>)->Name("text64k/tavesk");
BENCHMARK(juceToString<bigTextPayload>)->Name("text64k/juce");
BENCHMARK(pocoStringifier<bigTextPayload>)->Name("text64k/poco");

BENCHMARK_MAIN();
