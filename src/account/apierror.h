// The errors of the REST client and the backend's error body.
#pragma once

#include <core/result.h>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkReply>
#include <QString>
#include <optional>

namespace tolvu::account {

// The description is the text shown to the person or logged.
struct APIError
{
    enum class Kind {
        decodingError,
        encodingError,
        httpError,
        networkError,
        serverError,
        invalidURL,
        noData,
        unauthorized,
        notFound,
    };

    Kind kind = Kind::noData;
    // decodingError, encodingError, networkError: the underlying error's description; serverError: its text.
    QString text;
    // httpError only.
    int statusCode = 0;
    std::optional<QString> message;
    // networkError only.
    QNetworkReply::NetworkError networkCode = QNetworkReply::NoError;

    static APIError decodingError(QString underlying) { return make(Kind::decodingError, std::move(underlying)); }
    static APIError encodingError(QString underlying) { return make(Kind::encodingError, std::move(underlying)); }
    static APIError httpError(int statusCode, std::optional<QString> message = std::nullopt)
    {
        APIError error = make(Kind::httpError);
        error.statusCode = statusCode;
        error.message = std::move(message);
        return error;
    }
    static APIError networkError(QNetworkReply::NetworkError code, QString underlying)
    {
        APIError error = make(Kind::networkError, std::move(underlying));
        error.networkCode = code;
        return error;
    }
    static APIError serverError(QString text) { return make(Kind::serverError, std::move(text)); }
    static APIError invalidURL() { return make(Kind::invalidURL); }
    static APIError noData() { return make(Kind::noData); }
    static APIError unauthorized() { return make(Kind::unauthorized); }
    static APIError notFound() { return make(Kind::notFound); }

    QString description() const;

private:
    static APIError make(Kind kind, QString text = {})
    {
        APIError error;
        error.kind = kind;
        error.text = std::move(text);
        return error;
    }
};

// The backend's error body: {"error": text} with optional "details" and "stack".
struct ErrorResponse
{
    QString error;
    std::optional<QString> details;
    std::optional<QString> stack;

    // Fails when "error" is missing or not text.
    static core::Result<ErrorResponse> fromJson(const QJsonValue &value);
    // The optional fields are written only when present.
    QJsonObject toJson() const;
};

} // namespace tolvu::account
