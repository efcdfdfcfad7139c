// Placeholder entry point; the window comes later.
int main() { return 0; }
