#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QRegularExpression;

namespace ZR {

// Reads the sectioned texts of the module languages (layer modules and
// loss-generator modules) line by line. It knows the line rules they share:
// trimming, blank and "#" lines, head lines, the forward-only section order,
// property declarations, "insert" and assignments. What a language allows in
// which section is left to its compiler, which sees the lines in text order
// so that the first fault of the text is the one reported.
class ModuleReader
{
public:
    enum class Kind {
        Head,       // a head line; section is the section it opens
        Property,   // a name declared in section 0 (also the word "insert")
        Insert,     // the line "insert" in a later section
        Assignment  // name = expression in a later section
    };

    struct Line
    {
        Kind kind = Kind::Head;
        int section = 0;     // the section the line opens or belongs to
        QString text;        // the line, trimmed
        QString name;        // Property and Assignment
        QString expression;  // Assignment: the text after "=" up to the first "#"
    };

    enum Option {
        NoOptions = 0,
        // "Properties:" may be reopened after later sections (the layer
        // module's property scanner).
        ReopenProperties = 1,
        // Lines outside section 0 are skipped unexamined (property scanners).
        PropertiesOnly = 2
    };

    // heads: the head lines in section order, section 0 first; lines before
    // the first head belong to section 0. Failures are thrown as
    // HN::Exception with the given context.
    ModuleReader(const QString &text, const QStringList &heads, const QString &context,
                 int options = NoOptions);
    ~ModuleReader();
    ModuleReader(const ModuleReader &) = delete;
    ModuleReader &operator=(const ModuleReader &) = delete;

    // Fills line with the next significant line; false at the end. Throws
    // "Error: Sections out of order", "Error: Malformed property '%0'" and
    // "Error: Malformed line '%0'".
    bool next(Line &line);

    int section() const;

    // The patterns as the languages define them: the first character class
    // is A to lower-case z, so it also admits [ \ ] ^ _ and `.
    static const QRegularExpression &propertyPattern();
    static const QRegularExpression &assignmentPattern();

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
