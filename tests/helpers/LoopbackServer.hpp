#pragma once
// Test programs run to their end, and a loopback server script run beside a test (header-only, Qt; shared by the
// application's test folders).

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace zendry::testing {

// Runs a program to its end and answers its standard output; not starting, or a status other than 0, fails the test.
inline std::string runToEnd(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// A server program that prints the port it listens on as its first line; killed, with whatever it still holds
// open, when the value goes.
class LoopbackServer {
public:
    LoopbackServer(const QString& program, const QStringList& arguments) {
        process_.start(program, arguments);
        EXPECT_TRUE(process_.waitForStarted(10000));
        for (int i = 0; i < 200 && !process_.canReadLine(); ++i) process_.waitForReadyRead(100);
        port_ = process_.readLine().trimmed().toInt();
        EXPECT_GT(port_, 0);
    }
    ~LoopbackServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

}  // namespace zendry::testing
