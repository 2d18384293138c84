// The device register on both engines, SQLite and a PostgreSQL server of the test's own:
// every fact comes back as written, newest first and filtered; a register with a newer
// schema is only read; first opens at once migrate once; a writer whose register is
// gone reports the rows it lost and goes on once it is back.

#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>

#include <atomic>
#include <thread>
#include <vector>

#include "registry/device_register.h"
#include "registry/register_writer.h"
#include "support/test_register.h"

namespace velmora {
namespace {

using test::TestRegister;

QString Dump(const RegisterRow& r) {
  const auto o = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("<none>"); };
  return QStringList{r.time.toUTC().toString(Qt::ISODateWithMs), r.station, r.link, r.address, o(r.firmware_version),
                     r.csq ? QString::number(*r.csq) : QStringLiteral("<none>"), o(r.mac), o(r.local_ip),
                     o(r.product_key), o(r.device_name), r.operation, r.ok ? "ok" : "failed", r.error}
      .join(" | ");
}

RegisterRow At(qint64 ms, const QString& address, const QString& operation) {
  RegisterRow r;
  r.time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  r.station = "line-1";
  r.link = "udp";
  r.address = address;
  r.operation = operation;
  return r;
}

class Register : public ::testing::TestWithParam<std::string> {};

TEST_P(Register, KeepsEveryFactAndReadsNewestFirstByTimeAndDevice) {
  TestRegister reg;
  VELMORA_START_REGISTER(reg, GetParam());
  QString error;
  auto r = DeviceRegister::Open(reg.Url(), &error);
  ASSERT_TRUE(r) << error.toStdString();
  EXPECT_FALSE(r->ReadOnly());
  EXPECT_EQ(r->SchemaVersion(), DeviceRegister::kSchemaVersion);

  const qint64 t0 = 1714550400000;  // 2024-05-01 08:00 UTC
  RegisterRow full = At(t0 + 1000, "/dev/ttyUSB0", "apply");
  full.link = "/dev/ttyUSB0";
  full.firmware_version = QString::fromUtf8("V2.1 固件");
  full.csq = 0;  // a real reading of 0 is not "unknown"
  full.mac = "02:1A:2B:3C:4D:5E";
  full.local_ip = "192.168.1.100";
  full.product_key = "kQ7tRw2LmZs";
  full.device_name = QString::fromUtf8("设备-1");
  full.ok = false;
  full.error = "write-mqtt: no answer within 3000 ms";
  RegisterRow unstamped = At(0, "192.168.1.20", "version");
  unstamped.time = {};
  unstamped.station.clear();
  ASSERT_TRUE(r->Add({At(t0, "192.168.1.20", "csq"), full, At(t0 + 2000, "192.168.1.20", "read-config")}, &error))
      << error.toStdString();
  ASSERT_TRUE(r->Add(unstamped, &error)) << error.toStdString();

  const auto all = r->Rows({}, -1, &error);
  ASSERT_TRUE(all) << error.toStdString();
  ASSERT_EQ(all->size(), 4u);
  // The unstamped row got the present and this computer's name.
  EXPECT_EQ((*all)[0].operation, "version");
  EXPECT_LT(std::abs((*all)[0].time.msecsTo(QDateTime::currentDateTimeUtc())), 60000);
  EXPECT_EQ((*all)[0].station, QSysInfo::machineHostName());
  EXPECT_EQ((*all)[1].operation, "read-config");
  EXPECT_EQ(Dump((*all)[2]), Dump(full));
  EXPECT_EQ((*all)[3].operation, "csq");
  EXPECT_EQ(Dump((*all)[3]), Dump(At(t0, "192.168.1.20", "csq")));  // no facts: all unknown
  EXPECT_GT((*all)[2].id, (*all)[3].id);

  const auto since = r->Rows({QDateTime::fromMSecsSinceEpoch(t0 + 1000, Qt::UTC), {}}, -1, &error);
  ASSERT_TRUE(since);
  EXPECT_EQ(since->size(), 3u);
  const auto one_device = r->Rows({{}, "192.168.1.20"}, 2, &error);
  ASSERT_TRUE(one_device);
  ASSERT_EQ(one_device->size(), 2u);
  EXPECT_EQ((*one_device)[0].operation, "version");
  EXPECT_EQ((*one_device)[1].operation, "read-config");

  // Another connection, as another program, sees the rows and empties the register.
  auto other = DeviceRegister::Open(reg.Url(), &error);
  ASSERT_TRUE(other) << error.toStdString();
  EXPECT_EQ(other->Count(&error), 4);
  ASSERT_TRUE(other->Clear(&error)) << error.toStdString();
  EXPECT_EQ(r->Count(&error), 0);
}

TEST_P(Register, ANewerSchemaIsOnlyReadAndSaysWhy) {
  TestRegister reg;
  VELMORA_START_REGISTER(reg, GetParam());
  QString error;
  {
    auto r = DeviceRegister::Open(reg.Url(), &error);
    ASSERT_TRUE(r) << error.toStdString();
    ASSERT_TRUE(r->Add(At(1000, "a", "version"), &error));
  }
  reg.Exec("UPDATE velmora_schema SET version = 99");

  auto r = DeviceRegister::Open(reg.Url(), &error);
  ASSERT_TRUE(r) << error.toStdString();
  EXPECT_TRUE(r->ReadOnly());
  EXPECT_EQ(r->SchemaVersion(), 99);
  EXPECT_TRUE(r->ReadOnlyReason().contains("version 99")) << r->ReadOnlyReason().toStdString();
  const auto rows = r->Rows({}, -1, &error);
  ASSERT_TRUE(rows) << error.toStdString();
  EXPECT_EQ(rows->size(), 1u);
  EXPECT_FALSE(r->Add(At(2000, "a", "csq"), &error));
  EXPECT_TRUE(error.contains("read-only")) << error.toStdString();
  EXPECT_FALSE(r->Clear(&error));
  EXPECT_EQ(r->Count(&error), 1);
}

TEST_P(Register, FirstOpensAtOnceCreateTheSchemaOnce) {
  TestRegister reg;
  VELMORA_START_REGISTER(reg, GetParam());
  constexpr int kOpeners = 4;
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  std::vector<QString> errors(kOpeners);
  for (int i = 0; i < kOpeners; ++i) {
    threads.emplace_back([&, i] {
      auto r = DeviceRegister::Open(reg.Url(), &errors[i]);
      if (r && r->Add(At(1000 + i, "a", "version"), &errors[i])) ++added;
    });
  }
  for (auto& t : threads) t.join();
  for (const QString& e : errors) EXPECT_TRUE(e.isEmpty()) << e.toStdString();
  EXPECT_EQ(added, kOpeners);
  EXPECT_EQ(reg.Exec("SELECT COUNT(*) FROM velmora_schema").toInt(), 1);
  EXPECT_EQ(reg.Exec("SELECT COUNT(*) FROM device_contacts").toInt(), kOpeners);
}

// SQLite: a read-only file, made writable again. PostgreSQL: the server stopped
// mid-run, started again.
TEST_P(Register, AWriterReportsTheRowsItCouldNotWriteAndGoesOnOnceTheRegisterIsBack) {
  TestRegister reg;
  VELMORA_START_REGISTER(reg, GetParam());
  QString error;
  ASSERT_TRUE(DeviceRegister::Open(reg.Url(), &error)) << error.toStdString();
  const auto sqlite_mode = [&](QFile::Permissions p) { ASSERT_TRUE(QFile::setPermissions(reg.SqlitePath(), p)); };
  const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;

  std::atomic<int> reported{0};
  QString first_error;
  RegisterWriter writer(reg.Url(), [&](int rows, const QString& e) {
    if (reported.fetch_add(rows) == 0) first_error = e;
  });
  if (reg.IsSqlite()) sqlite_mode(QFile::ReadOwner);
  for (int i = 0; i < 5; ++i) writer.Add(At(1000 + i, "a", "before"));
  writer.Flush();
  if (!reg.IsSqlite()) {
    EXPECT_EQ(writer.Totals().written, 5);
    ASSERT_TRUE(reg.Server()->Stop()) << reg.Server()->Reason().toStdString();
    for (int i = 0; i < 5; ++i) writer.Add(At(2000 + i, "a", "lost"));
    writer.Flush();
  }
  EXPECT_EQ(reported, 5);
  EXPECT_EQ(writer.Totals().failed, 5);
  EXPECT_FALSE(first_error.isEmpty());
  if (reg.IsSqlite()) {
    EXPECT_TRUE(first_error.contains("read-only")) << first_error.toStdString();
    sqlite_mode(rw);
  } else {
    ASSERT_TRUE(reg.Server()->Restart()) << reg.Server()->Reason().toStdString();
  }
  for (int i = 0; i < 5; ++i) writer.Add(At(3000 + i, "a", "after"));
  writer.Flush();
  const int written = reg.IsSqlite() ? 5 : 10;  // PostgreSQL took the rows before it stopped
  EXPECT_EQ(writer.Totals().failed, 5);
  EXPECT_EQ(writer.Totals().written, written);

  auto r = DeviceRegister::Open(reg.Url(), &error);
  ASSERT_TRUE(r) << error.toStdString();
  EXPECT_EQ(r->Count(&error), written);
  EXPECT_EQ(r->Rows({{}, "a"}, 1, &error)->front().operation, "after");
}

VELMORA_ON_BOTH_ENGINES(Register);

TEST(RegisterUrl, ReadsBothFormsAndRefusesAPassword) {
  QString error;
  const auto file = RegisterUrl::Parse("sqlite:rel/r.sqlite", &error);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->path.startsWith('/'));
  EXPECT_TRUE(file->path.endsWith("/rel/r.sqlite"));
  EXPECT_EQ(RegisterUrl::Parse("sqlite:///var/lib/r.db", &error)->path, "/var/lib/r.db");

  const auto pg = RegisterUrl::Parse("postgresql://velmora@db.example.org:6543/fleet", &error);
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->engine, RegisterUrl::Engine::Postgres);
  EXPECT_EQ(pg->user, "velmora");
  EXPECT_EQ(pg->host, "db.example.org");
  EXPECT_EQ(pg->port, 6543);
  EXPECT_EQ(pg->database, "fleet");
  for (const char* socket : {"postgresql://me@%2Frun%2Fpg/fleet", "postgres://me@/fleet?host=%2Frun%2Fpg"}) {
    const auto s = RegisterUrl::Parse(socket, &error);
    ASSERT_TRUE(s) << socket;
    EXPECT_EQ(s->host, "/run/pg");
    EXPECT_EQ(RegisterUrl::Parse(s->Text(), &error)->host, "/run/pg");  // Text() reads back
  }
  EXPECT_EQ(RegisterUrl::Parse("postgresql://me@[::1]:5433/x", &error)->host, "::1");

  EXPECT_FALSE(RegisterUrl::Parse("postgresql://me:secret@host/db", &error));
  EXPECT_FALSE(error.contains("secret")) << "the password must not be repeated";
  for (const char* bad : {"", "sqlite:", "mysql://h/db", "postgresql://h", "postgresql://h:0/db", "postgresql://h/db?sslmode=x"}) {
    EXPECT_FALSE(RegisterUrl::Parse(bad, &error)) << bad;
  }
}

}  // namespace
}  // namespace velmora
