#pragma once

#include <QLineEdit>

#include <memory>

// A line edit with extra completer handling: inline completion while typing,
// the completer's list on Down, on focus or on a double-click, and a key typed
// before the edit was shown (as an item view's editor gets it) replayed once
// the edit is visible.
class HNLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit HNLineEdit(QWidget *parent = nullptr);
    ~HNLineEdit() override;

    HNLineEdit(const HNLineEdit &) = delete;
    HNLineEdit &operator=(const HNLineEdit &) = delete;

    bool inlineCompletion() const;
    void setInlineCompletion(bool on);
    bool popupOnFocus() const;
    void setPopupOnFocus(bool on);
    bool popupOnDoubleClick() const;
    void setPopupOnDoubleClick(bool on);

    // The first row of the completer's source model whose column 0 text is
    // exactly text; -1 when none is, or without a completer.
    int findCompletion(const QString &text) const;
    void selectRow(int row);

    void setVisible(bool visible) override;

signals:
    void onCompleterSelected();

public slots:
    void onChanged(const QString &text);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void showList();

    class I;
    std::unique_ptr<I> d;
};
