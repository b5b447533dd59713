/*
 * Declares the proxy frame widget, leaving its generated form public for the dialog to read the
 * fields.
 */
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Tfrxcomm_proxy;
}

// The proxy fields of proxy.conf.
class Tfrxcomm_proxy : public QWidget {
    Q_OBJECT
public:
    explicit Tfrxcomm_proxy(QWidget* parent = nullptr);
    ~Tfrxcomm_proxy() override;

    std::unique_ptr<Ui::Tfrxcomm_proxy> ui;
};
