#pragma once
// JSON text as the station writes it. Qt's own writer cannot escape
// non-ASCII characters and sorts nothing we can choose, so files whose bytes
// matter are written here.
//
// Numbers: integers as integers; other numbers in the shortest form that
// reads back exactly, always with ".".

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

struct JsonStyle {
  bool indented = false;
  int indentWidth = 2;
  bool escapeNonAscii = true;  // every character above 0x7E as \uXXXX (lower-case hex)
  bool escapeSlash = false;    // "/" as "\/"
};

QString JsonToText(const QJsonValue& v, const JsonStyle& style = {});
QString JsonToText(const QJsonObject& o, const JsonStyle& style = {});
QString JsonToText(const QJsonArray& a, const JsonStyle& style = {});
// A JSON string literal with its quotes.
QString JsonQuote(const QString& s, const JsonStyle& style = {});

// An object whose keys keep the order in which they were added, for texts
// whose key order is part of their format.
class OrderedJsonObject {
 public:
  void insert(const QString& key, const QJsonValue& value);
  void insert(const QString& key, const OrderedJsonObject& value);
  bool contains(const QString& key) const;
  QJsonValue value(const QString& key) const;
  int size() const { return int(items_.size()); }
  QString toText(const JsonStyle& style = {}) const;
  QJsonObject toObject() const;

 private:
  friend QString orderedToText(const OrderedJsonObject&, const JsonStyle&, int);
  struct Item {
    QString key;
    QJsonValue value;
    QList<OrderedJsonObject> nested;  // one element when the value is an ordered object
  };
  QList<Item> items_;
};
