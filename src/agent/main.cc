// Placeholder entry point until the agent service lands.
int main() { return 0; }
