#pragma once

#include <QList>
#include <QStringView>

// Reading HTML one token at a time, in time linear in its length: start and end tags, text,
// comments and declarations, each as a view of the input. What a token means, and what is kept,
// dropped or escaped, stays with the reader that uses it; the syntax below names the edges on which
// those readers read differently.
struct HtmlSyntax
{
    enum class Blanks {
        Html,    // space, tab, line feed, form feed, carriage return
        Unicode, // whatever QChar::isSpace accepts
    };
    // What separates attributes, and names from values.
    Blanks blanks = Blanks::Html;
    // Comments ("<!--" to "-->"), "<!...>" and "<?...>" are tokens; otherwise their "<" is text.
    bool declarations = true;
    // An "=" where an attribute name starts belongs to the name, as browsers read it; otherwise the
    // name is empty and the "=" introduces its value.
    bool equalsStartsName = false;
    // A "/" inside an attribute name is part of it; otherwise it ends the name.
    bool slashInNames = false;
    // Tags as a pattern reads them rather than a browser: blanks (the ASCII ones and vertical tab)
    // may follow "<" and stand around the "/" of an end tag, the name is ASCII letters and digits,
    // the tag ends at the first ">" whatever the quotes, the name is followed by a blank, ">" or
    // "/>" only, and a tag that meets "<" or the end of the input before its ">" is text.
    bool bracketedTags = false;
};

// An attribute as written: entities in its value are not decoded.
struct HtmlAttribute
{
    QStringView name;
    QStringView value;     // without its quotes
    bool hasValue = false; // an "=" followed the name
};

struct HtmlToken
{
    enum class Kind {
        Text, // also any "<" that starts no other token
        StartTag,
        EndTag,
        Comment,
        Declaration, // "<!...>" or "<?...>"
    };
    Kind kind = Kind::Text;
    QStringView text; // the whole token as written
    QStringView name; // of a tag, as written
    // Of a tag: what stands between the name and the closing ">" (for bracketed tags, empty unless
    // it starts with a blank); read it with htmlAttributes.
    QStringView attributes;
    // Of a tag: a "/" that separated no attribute stood just before ">".
    bool selfClosing = false;
    // Ended by its own ">" or "-->" rather than by the end of the input.
    bool complete = true;

    bool isTag() const { return kind == Kind::StartTag || kind == Kind::EndTag; }
};

class HtmlTokenizer
{
public:
    explicit HtmlTokenizer(QStringView html, HtmlSyntax syntax = {});

    bool atEnd() const { return m_at >= m_html.size(); }
    // The next token; text is never empty and runs up to the next token of another kind.
    HtmlToken next();
    // Moves on to the next "</" + name (any case), or to the end: the content of an element such
    // as style or script, which holds no tags.
    void skipRawText(QStringView name);
    qsizetype position() const { return m_at; }
    void setPosition(qsizetype at);

private:
    // The token other than text that starts at html[at] == '<', or a token of kind Text when that
    // "<" starts none.
    HtmlToken markupAt(qsizetype at) const;
    HtmlToken tagAt(qsizetype at) const;
    HtmlToken bracketedTagAt(qsizetype at) const;

    QStringView m_html;
    HtmlSyntax m_syntax;
    qsizetype m_at = 0;
    HtmlToken m_pending; // read while looking for the end of a text
    bool m_hasPending = false;
};

// The attributes of a tag's attribute text (HtmlToken::attributes) under the same syntax, in order,
// repeated names included.
QList<HtmlAttribute> htmlAttributes(QStringView attributes, const HtmlSyntax &syntax);
