// editor/source_writer: the project source layout.
#include "editor/source_writer.h"

#include <cstdio>
#include <string_view>

namespace editor {

using timeline::Json;

namespace {

// Writes text as a quoted JSON string. Bytes from 0x80 up pass through as they are, so UTF-8 names
// stay readable. The loop variable is unsigned for that reason: as a signed char such a byte would
// be negative and fall under the control character test.
void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void appendName(std::string& out, const std::string& name) {
    appendString(out, name);
    out += ": ";
}

// Members whose object value is written one member a line: the track tables.
bool isBlockMember(std::string_view name, const Json& value) {
    return value.type == Json::Type::Object && (name == "tracks" || name == "view" || name == "light");
}

// indent is that of the line the opening brace stands on: members go two spaces deeper and the
// closing brace returns to it. The caller has already written the member's name.
void appendBlock(std::string& out, const Json& value, const std::string& indent) {
    if (value.memberNames.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    for (size_t m = 0; m < value.memberNames.size(); ++m) {
        out += m ? ",\n" : "\n";
        out += indent + "  ";
        appendName(out, value.memberNames[m]);
        appendInlineJson(out, value.memberValues[m]);
    }
    out += '\n' + indent + '}';
}

// An object, emitter, zone or camera: fields on one line, track tables below.
void appendElement(std::string& out, const Json& element) {
    // Ten spaces put the fields two columns inside the element's brace, which stands at eight.
    const std::string indent = "          ";
    if (element.type != Json::Type::Object || element.memberNames.empty()) {
        out += "        ";
        appendInlineJson(out, element);
        return;
    }
    out += "        {\n" + indent;
    bool previousBlock = false;
    for (size_t m = 0; m < element.memberNames.size(); ++m) {
        const bool block = isBlockMember(element.memberNames[m], element.memberValues[m]);
        // A track table starts its own line, and so does the field after one; other fields share a
        // line. With name, type, tracks and seed in that order, name and type share the first
        // line, tracks begins the next, and seed follows on a line after the table's closing
        // brace.
        if (m) out += block || previousBlock ? ",\n" + indent : ", ";
        appendName(out, element.memberNames[m]);
        if (block) appendBlock(out, element.memberValues[m], indent);
        else appendInlineJson(out, element.memberValues[m]);
        previousBlock = block;
    }
    out += "\n        }";
}

// Each member of a scene starts a line, and a list with elements opens out through appendElement.
// A scene that is empty or no object is written inline, so unexpected input is still written out
// rather than dropped.
void appendScene(std::string& out, const Json& scene) {
    if (scene.type != Json::Type::Object || scene.memberNames.empty()) {
        out += "    ";
        appendInlineJson(out, scene);
        return;
    }
    out += "    {\n";
    for (size_t m = 0; m < scene.memberNames.size(); ++m) {
        if (m) out += ",\n";
        out += "      ";
        appendName(out, scene.memberNames[m]);
        const Json& value = scene.memberValues[m];
        if (value.type == Json::Type::Array && !value.items.empty()) {
            out += '[';
            for (size_t i = 0; i < value.items.size(); ++i) {
                out += i ? ",\n" : "\n";
                appendElement(out, value.items[i]);
            }
            out += "\n      ]";
        } else {
            appendInlineJson(out, value);
        }
    }
    out += "\n    }";
}

} // namespace

// Appends to out and calls itself for nested values; nothing here breaks a line, so the block
// writers use it for whatever they do not lay out themselves. A number is copied from its text and
// never passes through a double, so 0.10 does not become 0.1.
void appendInlineJson(std::string& out, const Json& value) {
    switch (value.type) {
    case Json::Type::Null: out += "null"; break;
    case Json::Type::Boolean: out += value.boolean ? "true" : "false"; break;
    case Json::Type::Number: out += value.text; break;
    case Json::Type::String: appendString(out, value.text); break;
    case Json::Type::Array:
        out += '[';
        for (size_t i = 0; i < value.items.size(); ++i) {
            if (i) out += ", ";
            appendInlineJson(out, value.items[i]);
        }
        out += ']';
        break;
    case Json::Type::Object:
        out += '{';
        for (size_t m = 0; m < value.memberNames.size(); ++m) {
            if (m) out += ", ";
            appendName(out, value.memberNames[m]);
            appendInlineJson(out, value.memberValues[m]);
        }
        out += '}';
        break;
    }
}

// Lays out the top level and hands scenes to appendScene. A document that is no object has no
// members to lay out and goes on one line; both forms end in a newline.
std::string writeProjectSource(const Json& document) {
    if (document.type != Json::Type::Object) {
        std::string out;
        appendInlineJson(out, document);
        return out + '\n';
    }
    std::string out = "{";
    for (size_t m = 0; m < document.memberNames.size(); ++m) {
        out += m ? ",\n  " : "\n  ";
        const std::string& name = document.memberNames[m];
        const Json& value = document.memberValues[m];
        appendName(out, name);
        // An empty list stays as [] on the member's line; the loop below would put its closing
        // bracket on a line of its own.
        if (value.type != Json::Type::Array || value.items.empty()) {
            appendInlineJson(out, value);
            continue;
        }
        // Scenes as blocks; clips, markers and any other list one element a line.
        out += '[';
        for (size_t i = 0; i < value.items.size(); ++i) {
            out += i ? ",\n" : "\n";
            if (name == "scenes") {
                appendScene(out, value.items[i]);
            } else {
                out += "    ";
                appendInlineJson(out, value.items[i]);
            }
        }
        out += "\n  ]";
    }
    out += "\n}\n";
    return out;
}

} // namespace editor
