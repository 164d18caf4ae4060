#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavesk
{
class JsonValue;
class JsonArray;

/** Object members ordered by the bytes of their keys compared as unsigned numbers, a key that is a
    prefix of another first ("Z" before "a", "id" before "idx"). Keys are unique. */
class JsonObject
{
public:
    JsonObject();
    JsonObject(const JsonObject&);
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(const JsonObject&);
    JsonObject& operator=(JsonObject&&) noexcept;
    ~JsonObject();

    // The stored value for the key; an absent key is first inserted as null.
    JsonValue& operator[](std::string_view key);
    bool contains(std::string_view key) const;

    bool isEmpty() const noexcept { return m_members.empty(); }
    size_t size() const noexcept { return m_members.size(); }

    using Members = std::map<std::string, JsonValue, std::less<>>;
    const Members& members() const noexcept { return m_members; }

private:
    Members m_members;
};

/** A sequence of values in insertion order. */
class JsonArray
{
public:
    JsonArray();
    JsonArray(const JsonArray&);
    JsonArray(JsonArray&&) noexcept;
    JsonArray& operator=(const JsonArray&);
    JsonArray& operator=(JsonArray&&) noexcept;
    ~JsonArray();

    void add(const JsonValue& value);
    void add(JsonValue&& value);

    bool isEmpty() const noexcept;
    size_t size() const noexcept;
    const JsonValue& operator[](size_t index) const;
    JsonValue& operator[](size_t index);
    const std::vector<JsonValue>& items() const noexcept { return m_items; }

private:
    std::vector<JsonValue> m_items;
};

/** One value of the JSON writer that builds every outgoing payload. The text it writes has no
    whitespace, objects with their keys in byte order, ints as "%d" and floats and doubles as "%f"
    (always with a "." whatever the process locale; values with no JSON form as null). */
class JsonValue
{
public:
    enum ValueType : int
    {
        NullVal = 0,
        StringVal = 1,
        IntVal = 2,
        FloatVal = 3,
        DoubleVal = 4,
        ObjectVal = 5,
        ArrayVal = 6,
        BoolVal = 7
    };

    JsonValue() noexcept;
    JsonValue(int v) noexcept;
    JsonValue(float v) noexcept;
    JsonValue(double v) noexcept;
    JsonValue(const char* text);
    JsonValue(std::string text);
    JsonValue(bool v) noexcept;
    JsonValue(const JsonObject& object);
    JsonValue(JsonObject&& object);
    JsonValue(const JsonArray& array);
    JsonValue(JsonArray&& array);

    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    ValueType getType() const noexcept { return mValueType; }

    // The text of one value.
    static std::string toText(const JsonValue& value);
    // "[" + the items' texts separated by "," + "]".
    static std::string serializeArray(const JsonArray& array);
    // The JSON text of an object or array value; the empty text for any other kind.
    static std::string serialize(const JsonValue& value);
    static std::string serialize(const JsonObject& object);

    // Appends the text of a value to out (the writer's one growing string).
    static void appendText(std::string& out, const JsonValue& value);
    static void appendObject(std::string& out, const JsonObject& object);
    static void appendArray(std::string& out, const JsonArray& array);
    static void appendString(std::string& out, std::string_view text);

private:
    void takeOver(const JsonValue& other);

    ValueType mValueType = NullVal;
    int m_int = 0;
    float m_float = 0.0f;
    double m_double = 0.0;
    std::string m_text;
    std::unique_ptr<JsonObject> m_object;
    std::unique_ptr<JsonArray> m_array;
    bool m_bool = false;
};

// Defined here, where JsonValue is complete: std::vector's members need a complete element type,
// and a compiler that instantiates them at the class above rejects the header.
inline bool JsonArray::isEmpty() const noexcept
{
    return m_items.empty();
}

inline size_t JsonArray::size() const noexcept
{
    return m_items.size();
}

inline const JsonValue& JsonArray::operator[](size_t index) const
{
    return m_items[index];
}

inline JsonValue& JsonArray::operator[](size_t index)
{
    return m_items[index];
}
} // namespace tavesk
