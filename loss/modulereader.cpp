/*
 * Walks a module text one trimmed line at a time, classifying each significant line as a head, a
 * property, an insert or an assignment. The index of the next line and the current section persist
 * between calls, so each call to next resumes where the last stopped. The section only moves
 * forward, unless properties may reopen.
 */
#include "loss/modulereader.h"

#include "framework/core/hnexception.h"

#include <QRegularExpression>

namespace ZR {

class ModuleReader::I
{
public:
    QStringList lines;
    int next = 0;
    QStringList heads;
    QString context;
    int options = NoOptions;
    int section = 0;
};

ModuleReader::ModuleReader(const QString &text, const QStringList &heads, const QString &context,
                           int options)
    : d(std::make_unique<I>())
{
    // A carriage return before the line feed goes with the trimming.
    d->lines = text.split(QLatin1Char('\n'));
    d->heads = heads;
    d->context = context;
    d->options = options;
}

ModuleReader::~ModuleReader() = default;

int ModuleReader::section() const
{
    return d->section;
}

bool ModuleReader::next(Line &line)
{
    while (d->next < d->lines.size()) {
        const QString text = d->lines.at(d->next++).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;

        // A head matches only as the whole trimmed line. With heads P, A, B, a B after A moves to
        // section 2 and a later A throws; repeating the current head is accepted, and with
        // ReopenProperties a later P returns to section 0.
        const int head = d->heads.indexOf(text);
        if (head >= 0) {
            const bool reopen = head == 0 && (d->options & ReopenProperties);
            if (head < d->section && !reopen)
                throw HN::Exception(d->context, QStringLiteral("Error: Sections out of order"));
            d->section = head;
            line = Line();
            line.kind = Kind::Head;
            line.section = head;
            line.text = text;
            return true;
        }

        // Property lines are checked before PropertiesOnly is considered, so property scanners
        // still reject malformed section 0 lines.
        if (d->section == 0) {
            const QRegularExpressionMatch match = propertyPattern().match(text);
            if (!match.hasMatch())
                throw HN::Exception(d->context, QStringLiteral("Error: Malformed property '%0'").arg(text));
            line = Line();
            line.kind = Kind::Property;
            line.section = 0;
            line.text = text;
            line.name = match.captured(1);
            return true;
        }

        if (d->options & PropertiesOnly)
            continue;

        line = Line();
        line.section = d->section;
        line.text = text;
        if (text == QLatin1String("insert")) {
            line.kind = Kind::Insert;
            return true;
        }
        // For "x = a + b # note" the name is x and the expression is "a + b " with its trailing
        // space, since the trim ran before the "#" was cut.
        const QRegularExpressionMatch match = assignmentPattern().match(text);
        if (!match.hasMatch())
            throw HN::Exception(d->context, QStringLiteral("Error: Malformed line '%0'").arg(text));
        line.kind = Kind::Assignment;
        line.name = match.captured(1);
        line.expression = match.captured(2);
        return true;
    }
    return false;
}

const QRegularExpression &ModuleReader::propertyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([a-zA-z]+[0-9a-zA-Z]*)\\s*$"));
    return pattern;
}

const QRegularExpression &ModuleReader::assignmentPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([a-zA-z]+[0-9a-zA-Z]*)\\s*=\\s*([^#]*).*$"));
    return pattern;
}

} // namespace ZR
