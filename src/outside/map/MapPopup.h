// The vehicle's information bubble: the rich text the program gives, as it stands, in a white
// box with a pointer to the marker below it.
#pragma once

#include <QTextDocument>
#include <QWidget>

namespace tsr::map {

class MapPopup : public QWidget {
    Q_OBJECT
    // The text as given and as shown (for tests and accessibility).
    Q_PROPERTY(QString html READ html)
    Q_PROPERTY(QString plainText READ plainText)

public:
    explicit MapPopup(QWidget *parent);

    void setHtml(const QString &html);

    QString html() const { return m_html; }

    QString plainText() const { return m_document.toPlainText(); }

    // Places the bubble so that its pointer touches anchor (parent coordinates), kept inside the
    // parent where it fits.
    void placeAt(QPoint anchor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kPadding = 8;
    static constexpr int kPointer = 9;

    QString m_html;
    int m_pointerX = 0;
    QTextDocument m_document;
};

} // namespace tsr::map
