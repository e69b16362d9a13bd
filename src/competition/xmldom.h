#pragma once
// A small element tree for the event database: elements with ordered
// attributes and child elements (text content is not used by the format and
// is ignored on reading). Writing is our own so that the bytes are exactly
// what the format says: one element per line, attribute values escaped, every
// character outside the target code page written as a numeric character
// reference, characters that XML cannot carry dropped.

#include "core/codepage.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace competition {

class XmlElement {
 public:
  explicit XmlElement(QString name = QString()) : name_(std::move(name)) {}

  const QString& name() const { return name_; }

  // Sets an attribute (replacing an attribute of the same name in place).
  void setAttribute(const QString& name, const QString& value);
  bool hasAttribute(const QString& name) const;
  // The attribute's value, or `def` when absent.
  QString attribute(const QString& name, const QString& def = QString()) const;
  const QVector<QPair<QString, QString>>& attributes() const { return attrs_; }

  XmlElement& appendChild(const QString& name);
  XmlElement& appendChild(std::unique_ptr<XmlElement> child);
  const std::vector<std::unique_ptr<XmlElement>>& children() const { return children_; }
  // The first child of that name, or nullptr.
  const XmlElement* firstChild(const QString& name) const;
  std::unique_ptr<XmlElement> clone() const;

 private:
  QString name_;
  QVector<QPair<QString, QString>> attrs_;
  std::vector<std::unique_ptr<XmlElement>> children_;
};

// The text of `root` and its descendants, indented by two blanks per level,
// lines ending in CR LF, starting at `depth`.
QString XmlElementText(const XmlElement& root, int depth = 0);

// A whole document in a single-byte code page: the declaration naming
// `encodingName`, then the element tree.
QByteArray XmlDocumentBytes(const XmlElement& root, CodePage cp, const QString& encodingName);

// Parses a document. The bytes are decoded by the encoding that the
// declaration names (windows-1251, windows-1252, UTF-8; windows-1251 when it
// names none). Returns the root element, or nullptr with a reason.
std::unique_ptr<XmlElement> ParseXmlDocument(const QByteArray& bytes, QString* error);

}  // namespace competition
