// What an action did, said to a screen reader as a notification shown: Qt
// 6.4 has no announcement event, and its bridge's name and description
// changes carry no text a reader can speak (Orca 43 drops them); a shown
// notification is spoken. It is no widget: nothing is drawn or laid out.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

class Announcer : public QObject {
    Q_OBJECT

public:
    explicit Announcer(QWidget *window);

    // What was said last; empty before the first.
    const QString &news() const { return news_; }
    void say(const QString &news);

private:
    QString news_;
};
