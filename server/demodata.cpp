/*
 * Fills an existing payroll schema with generated rows for a fixed set of companies. FillDemo
 * checks the options, runs fillTables inside one write transaction and refreshes the planner
 * statistics after the commit. The random values of the rows come from one seeded generator, so
 * the sequence of draws is part of the data: a draw added, dropped or moved changes the rows after
 * it. Rows pass through one BulkInsert per table, which sends them in batches and sends the rest
 * when flushed; the transaction has to outlive these inserters.
 */
#include "demodata.h"

#include "engine.h"

#include "core/exceptions.h"

#include <QDateTime>

namespace {

// splitmix64: small, fast and the same on every platform
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // Only the fixed step is kept in the state; the mixing below works on the copy in z.
        // Unsigned arithmetic wraps around, which the algorithm relies on.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, so an empty range does
    // not advance the sequence.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    // chance(40) holds for the draws 0 to 39 out of 0 to 99, so 0 never holds and 100 always does.
    bool chance(int percent) { return below(100) < percent; }
    // The array is taken by reference so that its length comes from the type; a longer or shorter
    // table needs no change here, but it does change which entry a given draw selects.
    template<typename T, size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[below(int(N))];
    }

private:
    quint64 m_state;
};

const char *const kFirstNames[] = {"JUAN CARLOS",   "MARIA FERNANDA",   "LUIS ALBERTO",  "ANA MARIA",
                                   "JORGE ENRIQUE", "CLAUDIA PATRICIA", "CARLOS ANDRES", "SANDRA MILENA",
                                   "PEDRO PABLO",   "DIANA MARCELA",    "JOSE LUIS",     "LUZ ADRIANA",
                                   "ANDRES FELIPE", "PAOLA ANDREA",     "HERNAN DARIO",  "GLORIA INES"};
const char *const kSurnames[] = {"GOMEZ PEREZ",    "RODRIGUEZ DIAZ", "MARTINEZ LOPEZ", "GARCIA RUIZ",
                                 "HERNANDEZ SOTO", "RAMIREZ CASTRO", "TORRES VARGAS",  "SANCHEZ MORENO",
                                 "JIMENEZ ROJAS",  "CASTILLO MEJIA", "OSPINA VELEZ",   "RESTREPO CANO"};
const char *const kEntities[] = {
    "BANCO DE OCCIDENTE",   "FONDO NACIONAL DEL AHORRO", "COOPERATIVA COOMEVA", "JUZGADO CUARTO CIVIL",
    "CAJA DE COMPENSACION", "FONDO DE EMPLEADOS",        "ASEGURADORA DEL SUR", "BANCO POPULAR"};

struct Reason
{
    const char *code;
    const char *name;
};
const Reason kReasons[] = {{"RV", "RENUNCIA VOLUNTARIA"},
                           {"DJC", "DESPIDO CON JUSTA CAUSA"},
                           {"DSJC", "DESPIDO SIN JUSTA CAUSA"},
                           {"TC", "TERMINACION DE CONTRATO"},
                           {"PEN", "PENSION DE JUBILACION"},
                           {"FAL", "FALLECIMIENTO"},
                           {"MA", "MUTUO ACUERDO"}};

struct Concept
{
    int code;
    const char *name;
    bool thirdParty;
};
// The code also steers fillTables: 100 and above get other flags and a higher maximum. thirdParty
// sets EXI_TERC and decides whether a projected novelty may carry a third party. The bonus periods
// name code 200 outright, so that entry has to stay for them to match a concept.
const Concept kConcepts[] = {{1, "SALARIO BASICO", false},
                             {5, "AUXILIO DE TRANSPORTE", false},
                             {10, "HORAS EXTRAS DIURNAS", false},
                             {20, "BONIFICACION", false},
                             {110, "PRESTAMO EMPRESA", false},
                             {115, "LIBRANZA", true},
                             {120, "EMBARGO JUDICIAL", true},
                             {130, "FONDO DE EMPLEADOS", true},
                             {200, "PRIMA DE ANTIGUEDAD", false},
                             {210, "VACACIONES", false},
                             {220, "CESANTIAS", true},
                             {230, "INTERESES DE CESANTIAS", false}};

struct Company
{
    int code;
    const char *name;
    double nit;
};
// Code 1 is the company that takes the requested counts; fillTables tests for it by number. The
// code is also the seed of the company's logo.
const Company kCompanies[] = {{1, "INDUSTRIAS ANDINAS S.A.", 860012345.0},
                              {2, "COMERCIALIZADORA DEL VALLE LTDA", 890300111.0},
                              {7, "SERVICIOS PORTUARIOS DEL CARIBE S.A.S.", 900123456.0},
                              {12, "AGROPECUARIA LOS LLANOS S.A.", 800654321.0}};

QString fuzz(Random &rnd, const char *text)
{
    // some names arrive with blanks around them, as typed years ago
    QString s = QString::fromLatin1(text);
    // One draw decides: 0 puts a blank in front, 1 puts two behind, and the other eight leave the
    // text alone. Code that reads these names therefore meets untrimmed values in about a fifth of
    // them.
    const int r = rnd.below(10);
    if (r == 0)
        return QLatin1Char(' ') + s;
    if (r == 1)
        return s + QStringLiteral("  ");
    return s;
}

QDateTime moment(Random &rnd, bool withTime)
{
    // Offsets run from 0 to 899, so the days lie between 2022-01-01 and 2024-06-18.
    const QDate day = QDate(2022, 1, 1).addDays(rnd.below(900));
    if (!withTime)
        return day.startOfDay();
    // Hours run from 7 to 17. Milliseconds are filled in too, so the stamps exercise the full
    // precision of a stored time.
    return QDateTime(day, QTime(7 + rnd.below(11), rnd.below(60), rnd.below(60), rnd.below(1000)));
}

// Rows for one table, sent as multi-row inserts of a fixed shape so the
// engine prepares the statement once.
class BulkInsert
{
public:
    BulkInsert(Engine &engine, QString table, QStringList columns)
        : m_engine(engine), m_table(std::move(table)), m_columns(std::move(columns))
    {
        // Each row uses one parameter per column, so the engine's limit caps the rows of a
        // statement: 999 parameters and 22 columns give 45 rows. 200 is the upper bound, and at
        // least one row is sent even if the division gives 0.
        m_batch = std::max(1, std::min(200, m_engine.maxParameters() / int(m_columns.size())));
    }
    // Destructors are noexcept by default, and a failing insert would then end the program. During
    // unwinding the waiting rows are dropped instead: a second exception would terminate, and the
    // transaction is being rolled back anyway.
    ~BulkInsert() noexcept(false)
    {
        if (std::uncaught_exceptions() == 0)
            flush();
    }

    // The row must hold one value per column, in the order of the column list; nothing here checks
    // it, and a short row would leave placeholders without arguments.
    void add(SRow row)
    {
        m_pending.append(std::move(row));
        ++m_count;
        if (m_pending.size() >= m_batch)
            flush();
    }
    // Includes rows still waiting, so it equals the rows sent only after a flush.
    int count() const { return m_count; }

    void flush()
    {
        // Makes a repeated flush harmless: fillTables flushes by hand and the destructor calls
        // this again.
        if (m_pending.isEmpty())
            return;
        SqlStatement st;
        // Arguments are laid out row by row, the same order in which text() numbers the
        // placeholders.
        st.args.reserve(m_pending.size() * m_columns.size());
        for (SRow &row : m_pending)
            for (QVariant &v : row)
                st.args.append(std::move(v));
        // Only a full batch uses the kept text. With a batch of 200, 450 rows go out as two
        // statements of the same text and one of 50 rows with its own.
        if (m_pending.size() == m_batch) {
            if (m_fullText.isEmpty())
                m_fullText = text(m_batch);
            st.text = m_fullText;
        } else {
            st.text = text(int(m_pending.size()));
        }
        m_engine.execute(st);
        m_pending.clear();
    }

private:
    QString text(int rows) const
    {
        QStringList tuples;
        // Numbering runs on across the tuples: two rows of three columns take placeholders 1 to 6,
        // matching the flat argument list.
        int n = 0;
        for (int r = 0; r < rows; ++r) {
            QStringList marks;
            for (qsizetype c = 0; c < m_columns.size(); ++c)
                marks.append(m_engine.placeholder(++n));
            tuples.append(QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(m_table, m_columns.join(QLatin1Char(',')), tuples.join(QLatin1Char(',')));
    }

    Engine &m_engine;
    QString m_table;
    QString m_fullText;
    QStringList m_columns;
    QList<SRow> m_pending;
    int m_batch;
    int m_count = 0;
};

QStringList cols(const char *list)
{
    return QString::fromLatin1(list).split(QLatin1Char(','));
}

// Both arguments are evaluated before the call, so the draws for a value happen even when null is
// stored in its place.
QVariant orNull(bool present, QVariant v)
{
    return present ? std::move(v) : QVariant();
}

struct Contract
{
    // Position of the employee within the company, counted from 0; its parity selects who gets a
    // projection by default.
    int employeeIndex;
    double employee;
    QString number;
};

QString L(const char *text)
{
    return QString::fromLatin1(text);
}

}  // namespace

// Builds an uncompressed 24-bit BMP byte by byte: a 14-byte file header, a 40-byte info header,
// then the pixels. It has a generator of its own, so making a logo does not disturb the draws for
// the rows.
QByteArray DemoLogo(int seed)
{
    const int width = 24, height = 12;
    // BMP rows are padded to a multiple of four bytes. 24 pixels take 72 bytes and need no
    // padding; 25 would take 75 and be rounded up to 76.
    const int rowBytes = (width * 3 + 3) & ~3;
    const int pixels = rowBytes * height;
    QByteArray bmp;
    // BMP numbers are little-endian, so the low byte goes first, and put32 likewise writes the low
    // half first. The file size of 918 becomes 96 03 00 00 in hex.
    auto put16 = [&](int v) {
        bmp.append(char(v & 0xff));
        bmp.append(char((v >> 8) & 0xff));
    };
    auto put32 = [&](qint64 v) {
        put16(int(v & 0xffff));
        put16(int((v >> 16) & 0xffff));
    };
    bmp.append("BM");
    put32(54 + pixels);
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    // A positive height means the rows are stored from the bottom up, so y = 0 below is the lowest
    // row of the picture.
    put32(height);
    put16(1);
    put16(24);
    put32(0);
    put32(pixels);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    Random rnd(quint64(seed) * 7919u + 1);
    const int r = 64 + rnd.below(192), g = 64 + rnd.below(192), b = 64 + rnd.below(192);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division by 4 makes diagonal stripes four pixels wide, shifted by the seed.
            // With seed 1, x + y of 0 to 2 is coloured and 3 to 6 is white. The bytes of a pixel
            // go blue, green, red.
            const bool band = ((x + y + seed) / 4) % 2 == 0;
            bmp.append(char(band ? b : 255));
            bmp.append(char(band ? g : 255));
            bmp.append(char(band ? r : 255));
        }
        bmp.append(QByteArray(rowBytes - width * 3, '\0'));
    }
    return bmp;
}

DemoOptions DemoOptions::ofSize(int employees)
{
    DemoOptions o;
    // A size of 0 or less becomes 1. The other counts keep their -1 and so follow the employees.
    o.employees = std::max(1, employees);
    return o;
}

static DemoCounts fillTables(Engine &engine, const DemoOptions &options)
{
    Random rnd(options.seed);
    DemoCounts n;
    // Declared before the inserters so that it is destroyed after them: their last rows go out
    // before the commit, and an exception rolls back all tables together.
    WriteTransaction tx(engine);

    {
        // The tables in this block take no draws from rnd, so changes to their rows leave the
        // generated data as it was.
        BulkInsert companies(engine, QStringLiteral("GN_EMPRE"), cols("COD_EMPR,NOM_EMPR,NIT_EMPR,BMP_REPO,PAI_EMPR"));
        for (const Company &c : kCompanies)
            companies.add({c.code, QString::fromLatin1(c.name), c.nit, DemoLogo(c.code), 169});
        companies.flush();
        n.companies = companies.count();

        BulkInsert users(engine, QStringLiteral("GN_USUAR"), cols("COD_USUA,NOM_USUA,COD_EMPR,TIP_USUA"));
        users.add({QStringLiteral("ADMIN"), QStringLiteral("ADMINISTRADOR DEL SISTEMA"), 1, QStringLiteral("AD")});
        users.add({QStringLiteral("CLERK1"), QStringLiteral("AUXILIAR DE NOMINA UNO"), 1, QStringLiteral("NO")});
        users.add({QStringLiteral("CLERK2"), QStringLiteral("AUXILIAR DE NOMINA DOS"), 7, QStringLiteral("NO")});
        users.flush();
        n.users = users.count();

        BulkInsert programs(engine, QStringLiteral("GN_PROGR"), cols("COD_PROG,TIP_USUA,PAT_PROG"));
        // Each program gets one row for each of the two user types given above, AD and NO, which
        // makes eight rows.
        const char *const codes[] = {"ZNmContr", "ZNmMdeja", "ZBiEmple", "ZNmPrdef"};
        for (const char *code : codes) {
            const QString c = QString::fromLatin1(code);
            programs.add({c, QStringLiteral("AD"), QStringLiteral("C:\\Program Files\\Nomina\\%1.exe").arg(c)});
            programs.add({c, QStringLiteral("NO"), QStringLiteral("\\\\servidor\\nomina\\%1.exe").arg(c)});
        }
        programs.flush();
        n.programs = programs.count();
    }

    // These inserters serve all companies, so a batch may mix companies. Each sends as soon as it
    // is full, so rows of one table can go out before the rows of another that they refer to.
    BulkInsert employees(engine, QStringLiteral("BI_EMPLE"), cols("COD_EMPR,COD_EMPL,NOM_EMPL,APE_EMPL,COD_INTE"));
    BulkInsert contracts(engine, QStringLiteral("NM_CONTR"), cols("COD_EMPR,NRO_CONT,COD_EMPL,IND_ACTI,FEC_INGR"));
    BulkInsert reasons(engine, QStringLiteral("NM_MDEJA"), cols("COD_EMPR,COD_MDEJ,NOM_MDEJ"));
    BulkInsert concepts(engine, QStringLiteral("NM_CONCE"),
                        cols("COD_EMPR,COD_CONC,NOM_CONC,RES_SALD,CAP_COMO,EXI_CCOS,EXI_TERC,VAL_MAXI,VAL_MINI"));
    BulkInsert parties(engine, QStringLiteral("GN_TERCE"), cols("COD_EMPR,COD_TERC,NOM_TERC,APE_TERC"));
    // Shared by NM_NOVED and NM_PRNOV; the first appends CAS_CONT. A column added here needs a
    // value at the same position in both add calls below.
    const char *const noveltyColumns = "COD_EMPR,RMT_NOVE,COD_EMPL,NRO_CONT,COD_CONC,SEC_CONC,FEC_PAGO,FEC_REAL,"
                                       "TIP_NOVE,CAN_NOVE,VAL_CUOT,NUM_CUOT,VAL_TOTA,SAL_NOVE,COD_TERC,ABR_APLI,"
                                       "SEC_APLI,EST_NOVE,ACT_USUA,ACT_HORA,ACT_ESTA";
    BulkInsert novelties(engine, QStringLiteral("NM_NOVED"), cols(noveltyColumns) << QStringLiteral("CAS_CONT"));
    BulkInsert headers(
        engine, QStringLiteral("NM_PRDEF"),
        cols("ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,COD_EMPL,NRO_CONT,COD_MDEJ,FEC_DEJA,CAS_CONT,ADJ_GUID"));
    BulkInsert projected(engine, QStringLiteral("NM_PRNOV"), cols(noveltyColumns));
    BulkInsert periods(
        engine, QStringLiteral("NM_PRPAN"),
        cols("ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,COD_EMPL,NRO_CONT,COD_CONC,DIA_ACUM,DIA_TOMT,DIA_TOMD,"
             "SEC_EMPL,PER_DISF,ARE_PERS,FEC_PAGO,FEC_CAU1,FEC_CAU2,FEC_DIS1,FEC_DIS2,SEC_APLI,OBS_ERVA"));
    // Must repeat the codes inserted into GN_USUAR; the draws below use below(3) and so rely on
    // three entries.
    const QString users[] = {QStringLiteral("ADMIN"), QStringLiteral("CLERK1"), QStringLiteral("CLERK2")};

    for (const Company &company : kCompanies) {
        const bool main = company.code == 1;
        // With 40 employees in company 1 the others get 8 each; with 10 the division gives 2 and
        // the minimum of 3 applies.
        const int employeeCount = main ? options.employees : std::max(3, options.employees / 5);
        int partyCount = main ? options.thirdParties : -1;
        // 40 employees give 28 third parties, 8 give 12. The other companies start from -1 and so
        // always take this path.
        if (partyCount < 0)
            partyCount = employeeCount / 2 + 8;

        for (const Reason &r : kReasons)
            reasons.add({company.code, QString::fromLatin1(r.code), QString::fromLatin1(r.name)});
        for (const Concept &c : kConcepts)
            concepts.add({company.code, c.code, QString::fromLatin1(c.name), c.code >= 100 ? L("S") : L("N"),
                          c.code >= 100 ? L("C") : L("V"), L("N"), c.thirdParty ? L("S") : L("N"),
                          c.code >= 100 ? 50000000.0 : 20000000.0, 0.0});

        QList<double> partyCodes;
        for (int i = 0; i < partyCount; ++i) {
            // Each i owns a window of three numbers, 800000000 to 800000002 for the first, so
            // codes vary but cannot repeat within a company. Employee codes below do the same with
            // windows of ten.
            const double code = 800000000.0 + i * 3 + rnd.below(3);
            partyCodes.append(code);
            const bool entity = rnd.chance(40);
            parties.add({company.code, code, fuzz(rnd, entity ? rnd.pick(kEntities) : rnd.pick(kFirstNames)),
                         entity ? QString() : fuzz(rnd, rnd.pick(kSurnames))});
        }

        QList<double> employeeCodes;
        QList<Contract> active;
        int contractNo = 0;
        for (int i = 0; i < employeeCount; ++i) {
            const double code = 10000000.0 + i * 10 + rnd.below(10);
            employeeCodes.append(code);
            employees.add({company.code, code, fuzz(rnd, rnd.pick(kFirstNames)), fuzz(rnd, rnd.pick(kSurnames)),
                           orNull(!rnd.chance(10), QStringLiteral("E%1").arg(i + 1, 5, 10, QLatin1Char('0')))});
            // most have one active contract, some two, some only an ended one
            const int shape = rnd.below(100);
            // The cut-offs give 75 percent one active contract, 12 percent two, 8 percent only an
            // ended one and 5 percent an ended one followed by an active one.
            const QList<bool> states = shape < 75   ? QList<bool>{true}
                                       : shape < 87 ? QList<bool>{true, true}
                                       : shape < 95 ? QList<bool>{false}
                                                    : QList<bool>{false, true};
            for (const bool isActive : states) {
                // Numbers run through the company's contracts, ended ones included, from C0000001.
                // The counter restarts with each company, so a number identifies a contract only
                // together with the company code.
                Contract c{i, code, QStringLiteral("C%1").arg(++contractNo, 7, 10, QLatin1Char('0'))};
                contracts.add({company.code, c.number, code, L(isActive ? "A" : "I"), moment(rnd, false)});
                // Only active contracts are remembered, so ended ones get neither payroll
                // novelties nor a default projection.
                if (isActive)
                    active.append(c);
            }
        }

        // current payroll novelties of active contracts
        for (const Contract &c : std::as_const(active)) {
            // Zero to four novelties, so some active contracts have none. The sequence k + 1 tells
            // rows apart when the same concept is picked twice.
            const int count = rnd.below(5);
            for (int k = 0; k < count; ++k) {
                const Concept &item = rnd.pick(kConcepts);
                const double value = double(50000 + rnd.below(2000) * 1000);
                // The total is the instalment times their number, and the balance is a whole
                // number of instalments from 0 up to that total: 100000 in 4 instalments gives
                // 400000 and a balance such as 300000.
                const int instalments = 1 + rnd.below(12);
                // Without third parties no draw is made here, and value() on the empty list gives
                // 0.0 further down, which orNull then replaces with null.
                const bool withParty = !partyCodes.isEmpty() && rnd.below(3) != 0;
                novelties.add({company.code,
                               0,
                               c.employee,
                               c.number,
                               item.code,
                               k + 1,
                               moment(rnd, false),
                               orNull(rnd.below(4) != 0, moment(rnd, false)),
                               rnd.chance(50) ? L("F") : L("V"),
                               double(1 + rnd.below(30)),
                               value,
                               instalments,
                               value * instalments,
                               value * rnd.below(instalments + 1),
                               orNull(withParty, partyCodes.value(rnd.below(int(partyCodes.size())))),
                               rnd.chance(70) ? L("NO") : L("US"),
                               orNull(rnd.chance(60), 1 + rnd.below(900)),
                               rnd.chance(50) ? L("P") : L("D"),
                               users[rnd.below(3)],
                               moment(rnd, true),
                               L("A"),
                               orNull(rnd.chance(20), 1000 + rnd.below(9000))});
            }
        }

        // projections: by default one per active contract of every other
        // employee; asked-for counts beyond the contracts get contracts of their own
        QList<Contract> projectedContracts;
        // Takes employees at positions 0, 2, 4 and so on; one with two active contracts is entered
        // twice.
        for (const Contract &c : std::as_const(active))
            if (c.employeeIndex % 2 == 0)
                projectedContracts.append(c);
        int headerCount = main ? options.headers : -1;
        if (headerCount < 0)
            headerCount = int(projectedContracts.size());
        for (int h = 0; h < headerCount; ++h) {
            // Past the selected contracts the employees are reused in turn under new numbers: with
            // 40 employees, header 50 goes to position 10 as P000000050. The other prefix keeps
            // these numbers apart from the C ones.
            Contract c = h < projectedContracts.size()
                             ? projectedContracts[h]
                             : Contract{int(h % employeeCodes.size()), employeeCodes[h % employeeCodes.size()],
                                        QStringLiteral("P%1").arg(h, 9, 10, QLatin1Char('0'))};
            const QString guid = QStringLiteral("%1-0000-4000-8000-%2")
                                     .arg(quint32(rnd.next()), 8, 16, QLatin1Char('0'))
                                     .arg(quint64(rnd.next() & 0xffffffffffffull), 12, 16, QLatin1Char('0'));
            // Stamp and leaving date are drawn once and reused in the details, so they agree with
            // their header. The details have the leaving date even where the header stores null.
            const QDateTime stamp = moment(rnd, true);
            const QDateTime leaving = moment(rnd, false);
            headers.add({users[rnd.below(3)], stamp, rnd.chance(60) ? L("A") : L("M"), company.code, c.employee,
                         c.number, QString::fromLatin1(rnd.pick(kReasons).code), orNull(rnd.below(6) != 0, leaving),
                         orNull(rnd.chance(20), 1 + rnd.below(5000)), orNull(rnd.chance(15), guid)});
            // Every third header gets one to three novelties and, below, every fifth gets one or
            // two periods. Header 15 has both and header 1 neither, so each combination occurs
            // once there are enough headers.
            if (h % 3 == 0) {
                const int count = 1 + rnd.below(3);
                for (int k = 0; k < count; ++k) {
                    // Steps through the table instead of drawing, so the novelties of one header
                    // have different concepts: header 9 can get 210, 220 and 230. The modulus
                    // wraps to the first entry for later headers.
                    const Concept &item = kConcepts[(h + k) % std::size(kConcepts)];
                    const double value = double(100000 + rnd.below(500) * 1000);
                    projected.add({company.code,
                                   0,
                                   c.employee,
                                   c.number,
                                   item.code,
                                   k + 1,
                                   leaving,
                                   orNull(rnd.chance(50), leaving),
                                   L("V"),
                                   1.0,
                                   value,
                                   1,
                                   value,
                                   value,
                                   orNull(item.thirdParty && !partyCodes.isEmpty(),
                                          partyCodes.value(rnd.below(int(partyCodes.size())))),
                                   L("US"),
                                   QVariant(),
                                   L("D"),
                                   users[rnd.below(3)],
                                   stamp,
                                   L("A")});
                }
            }
            if (h % 5 == 0) {
                const int count = 1 + rnd.below(2);
                for (int k = 0; k < count; ++k) {
                    // Five-year periods counted back from the leaving date, without gap or
                    // overlap. Leaving on 2024-03-10 gives 2019-03-10 to 2024-03-09 for k = 0 and
                    // 2014-03-10 to 2019-03-09 for k = 1.
                    const QDateTime from = leaving.addYears(-5 * (k + 1));
                    periods.add({users[rnd.below(3)],
                                 stamp,
                                 L("A"),
                                 company.code,
                                 c.employee,
                                 c.number,
                                 200,
                                 double(15 + rnd.below(16)),
                                 double(rnd.below(10)),
                                 double(rnd.below(5)),
                                 k + 1,
                                 k + 1,
                                 orNull(rnd.chance(30), QStringLiteral("AD")),
                                 orNull(rnd.chance(70), leaving),
                                 from,
                                 from.addYears(5).addDays(-1),
                                 QVariant(),
                                 QVariant(),
                                 QVariant(),
                                 orNull(rnd.chance(40), QStringLiteral("QUINQUENIO %1").arg(k + 1))});
                }
            }
        }
    }
    // Sends what is left in a chosen order, employees and contracts first. Left to the
    // destructors, it would go out in reverse order of declaration, starting with the periods.
    for (BulkInsert *b :
         {&employees, &contracts, &reasons, &concepts, &parties, &novelties, &headers, &projected, &periods})
        b->flush();
    n.employees = employees.count();
    n.contracts = contracts.count();
    n.reasons = reasons.count();
    n.concepts = concepts.count();
    n.thirdParties = parties.count();
    n.novelties = novelties.count();
    n.headers = headers.count();
    n.projectedNovelties = projected.count();
    n.bonusPeriods = periods.count();
    // The commit happens while the locals are destroyed on return; if it fails, the caller gets
    // the exception and no counts.
    return n;
}

DemoCounts FillDemo(Engine &engine, const DemoOptions &options)
{
    // Checked before a transaction is opened, for options filled in by hand rather than by ofSize.
    if (options.employees < 1)
        throw EServerError(QStringLiteral("The demo data needs at least one employee"));
    // The commit is done when this returns, so the statistics gathered next are based on the
    // stored rows.
    const DemoCounts n = fillTables(engine, options);
    // A freshly filled database has no planner statistics: PostgreSQL would
    // then take the company's 100,000 headers for a few hundred and read the
    // whole key index before handing out the first row of a list.
    engine.executeScript(QStringLiteral("ANALYZE"));
    return n;
}

DemoCounts FillDemo(const SConnectionParams &params, const DemoOptions &options)
{
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    return FillDemo(*engine, options);
}
