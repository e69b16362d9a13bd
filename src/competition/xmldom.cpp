/*
 * Builds, writes and reads a small element tree. XmlElement keeps attributes in setting order and
 * owns its children through unique_ptr, so destroying the root frees the whole tree and clone
 * copies it deeply. Writing first renders indented, escaped text and only then encodes it to the
 * code page. Reading decodes the bytes by their declared encoding, strips the declaration, and
 * lets QXmlStreamReader drive a stack of pointers into the tree it builds.
 */
#include "competition/xmldom.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace competition {

// Replacing in place keeps the attribute at its first position in the written order; names match
// exactly and case-sensitively.
void XmlElement::setAttribute(const QString& name, const QString& value) {
  for (auto& a : attrs_) {
    if (a.first == name) {
      a.second = value;
      return;
    }
  }
  attrs_.append({name, value});
}

bool XmlElement::hasAttribute(const QString& name) const {
  for (const auto& a : attrs_) {
    if (a.first == name) return true;
  }
  return false;
}

QString XmlElement::attribute(const QString& name, const QString& def) const {
  for (const auto& a : attrs_) {
    if (a.first == name) return a.second;
  }
  return def;
}

XmlElement& XmlElement::appendChild(const QString& name) { return appendChild(std::make_unique<XmlElement>(name)); }

// The returned reference stays valid after later appends, because the vector relocates only the
// unique_ptr, never the element it owns; the parser's raw pointers rely on this.
XmlElement& XmlElement::appendChild(std::unique_ptr<XmlElement> child) {
  children_.push_back(std::move(child));
  return *children_.back();
}

const XmlElement* XmlElement::firstChild(const QString& name) const {
  for (const auto& c : children_) {
    if (c->name() == name) return c.get();
  }
  return nullptr;
}

std::unique_ptr<XmlElement> XmlElement::clone() const {
  auto e = std::make_unique<XmlElement>(name_);
  e->attrs_ = attrs_;
  for (const auto& c : children_) e->children_.push_back(c->clone());
  return e;
}

namespace {

// The Char production of XML 1.0; characters outside it cannot appear even as character
// references.
bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void appendEscaped(QString& out, const QString& value) {
  const qsizetype n = value.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar ch = value.at(i);
    char32_t c = ch.unicode();
    // A valid surrogate pair is copied whole, bypassing the checks below, which judge single
    // UTF-16 units.
    if (ch.isHighSurrogate() && i + 1 < n && value.at(i + 1).isLowSurrogate()) {
      out += ch;
      out += value.at(++i);
      continue;
    }
    if (ch.isSurrogate() || !isXmlChar(c)) continue;  // not representable in XML 1.0
    switch (c) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      // Tab, LF and CR go out as references because a reader turns literal ones inside attribute
      // values into blanks.
      case '\t': out += QLatin1String("&#9;"); break;
      case '\n': out += QLatin1String("&#10;"); break;
      case '\r': out += QLatin1String("&#13;"); break;
      default: out += ch;
    }
  }
}

// Example: element a with x="1" and no children at depth 1 gives two blanks, <a x="1"/> and CR LF.
// Names are written unescaped, and text content is never written.
void writeElement(QString& out, const XmlElement& e, int depth) {
  out += QString(depth * 2, QLatin1Char(' '));
  out += QLatin1Char('<');
  out += e.name();
  for (const auto& a : e.attributes()) {
    out += QLatin1Char(' ');
    out += a.first;
    out += QLatin1String("=\"");
    appendEscaped(out, a.second);
    out += QLatin1Char('"');
  }
  if (e.children().empty()) {
    out += QLatin1String("/>\r\n");
    return;
  }
  out += QLatin1String(">\r\n");
  for (const auto& c : e.children()) writeElement(out, *c, depth + 1);
  out += QString(depth * 2, QLatin1Char(' '));
  out += QLatin1String("</");
  out += e.name();
  out += QLatin1String(">\r\n");
}

// Gives the lowercased encoding name, so encoding="UTF-8" gives utf-8. It is empty when there is
// no leading declaration, when the declaration ends past byte 512, or when it has no encoding
// pseudo-attribute.
QString declaredEncoding(const QByteArray& bytes) {
  if (!bytes.startsWith("<?xml")) return QString();
  const qsizetype end = bytes.indexOf("?>");
  if (end < 0 || end > 512) return QString();
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
  const auto m = re.match(QString::fromLatin1(bytes.left(end)));
  return m.hasMatch() ? m.captured(1).trimmed().toLower() : QString();
}

}  // namespace

QString XmlElementText(const XmlElement& root, int depth) {
  QString out;
  writeElement(out, root, depth);
  return out;
}

QByteArray XmlDocumentBytes(const XmlElement& root, CodePage cp, const QString& encodingName) {
  QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n").arg(encodingName);
  writeElement(text, root, 0);
  // Escaping comes before encoding, so the references made here for characters outside cp are not
  // escaped again: U+0416 in windows-1252 becomes &#1046;. The declared name is not checked
  // against cp.
  return EncodeCodePage(text, cp, [](char32_t c) { return QStringLiteral("&#%1;").arg(quint32(c)).toLatin1(); });
}

std::unique_ptr<XmlElement> ParseXmlDocument(const QByteArray& bytes, QString* error) {
  QByteArray body = bytes;
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  const QString enc = declaredEncoding(body);
  QString text;
  if (enc.isEmpty() || enc == QLatin1String("windows-1251") || enc == QLatin1String("cp1251")) {
    text = DecodeCodePage(body, CodePage::Windows1251);
  } else if (enc == QLatin1String("windows-1252") || enc == QLatin1String("cp1252")) {
    text = DecodeCodePage(body, CodePage::Windows1252);
  } else if (enc == QLatin1String("utf-8") || enc == QLatin1String("utf8")) {
    text = QString::fromUtf8(body);
  } else {
    // Any other declared name is refused rather than guessed.
    if (error) *error = QStringLiteral("unsupported encoding \"%1\"").arg(enc);
    return nullptr;
  }

  // The text is decoded already: the reader must not act on the declaration.
  if (text.startsWith(QLatin1String("<?xml"))) {
    const qsizetype end = text.indexOf(QLatin1String("?>"));
    if (end > 0) text.remove(0, end + 2);
  }

  // The format is three to five levels deep; a far deeper tree is not ours
  // (and would be costly to free).
  constexpr size_t kMaxDepth = 32;
  // stack holds the open elements from the root to the current one, so its size is the depth; each
  // new element is linked into the tree as soon as it starts.
  QXmlStreamReader r(text);
  std::unique_ptr<XmlElement> root;
  std::vector<XmlElement*> stack;
  while (!r.atEnd()) {
    const auto t = r.readNext();
    if (t == QXmlStreamReader::StartElement) {
      auto e = std::make_unique<XmlElement>(r.name().toString());
      for (const auto& a : r.attributes()) e->setAttribute(a.qualifiedName().toString(), a.value().toString());
      XmlElement* raw = e.get();
      if (stack.empty()) {
        root = std::move(e);
      } else {
        stack.back()->appendChild(std::move(e));
      }
      stack.push_back(raw);
      // The check follows the push, so the 33rd level fails; returning frees root and the partial
      // tree with it.
      if (stack.size() > kMaxDepth) {
        if (error) *error = QStringLiteral("elements are nested deeper than %1 levels").arg(kMaxDepth);
        return nullptr;
      }
    } else if (t == QXmlStreamReader::EndElement) {
      if (!stack.empty()) stack.pop_back();
    }
  }
  // An error ends the loop because atEnd turns true, so the partial tree is dropped here.
  if (r.hasError()) {
    if (error) {
      *error = QStringLiteral("XML error at line %1, column %2: %3").arg(r.lineNumber()).arg(r.columnNumber()).arg(r.errorString());
    }
    return nullptr;
  }
  if (!root) {
    if (error) *error = QStringLiteral("the document has no root element");
    return nullptr;
  }
  return root;
}

}  // namespace competition
