#pragma once

#include <QLabel>

// A plain-text label that wraps its text at word boundaries and, where a single word is wider than
// the label, inside that word, so that nothing is cut off at the right edge; its height is the
// height that the wrapped text takes.
class WrappingLabel : public QLabel
{
public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    // The height of the text wrapped within `width`, frame included.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
