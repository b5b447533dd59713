/*
 * Builds the proxy frame by setting up its generated form on the widget.
 */
#include "commui/rxcomm_proxy.h"

#include "ui_rxcomm_proxy.h"

Tfrxcomm_proxy::Tfrxcomm_proxy(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Tfrxcomm_proxy>()) {
    ui->setupUi(this);
}

Tfrxcomm_proxy::~Tfrxcomm_proxy() = default;
