// An outside project: finds the installed library and calls into it.
#include <person.h>

#include <cstdio>

int main()
{
    const Velmora::Person person =
            Velmora::Person::fromFullName(QStringLiteral("\"Doe, Jane\" <jane@example.org>"));
    std::printf("%s\n", person.fullName().toUtf8().constData());
    const bool ok = person.name() == QLatin1String("Doe, Jane")
            && person.email() == QLatin1String("jane@example.org");
    return ok ? 0 : 1;
}
