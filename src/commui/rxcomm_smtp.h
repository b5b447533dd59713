#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Tfrxcomm_smtp;
}

// The outgoing mail fields of smtp.conf. The port takes up to five digits.
class Tfrxcomm_smtp : public QWidget {
    Q_OBJECT
public:
    explicit Tfrxcomm_smtp(QWidget* parent = nullptr);
    ~Tfrxcomm_smtp() override;

    std::unique_ptr<Ui::Tfrxcomm_smtp> ui;
};
