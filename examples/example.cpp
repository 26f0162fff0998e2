// A small tour of what the library offers so far.
#include <velmora_version.h>

#include <QTextStream>

int main()
{
    QTextStream out(stdout);
    out << "Velmora " << VELMORA_VERSION_STRING << '\n';
    return 0;
}
