/*
 * Builds the outgoing mail frame and restricts its port field to digits.
 */
#include "commui/rxcomm_smtp.h"

#include "ui_rxcomm_smtp.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

Tfrxcomm_smtp::Tfrxcomm_smtp(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Tfrxcomm_smtp>()) {
    ui->setupUi(this);
    // Zero to five digits pass, so the port may be left empty; the field owns the validator.
    ui->edSmtpPort->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,5}")), ui->edSmtpPort));
}

Tfrxcomm_smtp::~Tfrxcomm_smtp() = default;
