<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<!-- English for Linux: only the texts that name the other platform differ from their keys.
     One context, "Wording": a key reads the same wherever the program shows it. -->
<context>
    <name>Wording</name>
    <message>
        <source>ON YOUR MAC. ONLY.</source>
        <translation>ON YOUR COMPUTER. ONLY.</translation>
    </message>
    <message>
        <source>Scan your Mac to see what is taking up space. Nothing is selected or moved automatically.</source>
        <translation>Scan your computer to see what is taking up space. Nothing is selected or moved automatically.</translation>
    </message>
    <message>
        <source>Found %1 items older than 24 hours. %2 locations unavailable. Review before selecting; macOS-protected locations are skipped.</source>
        <translation>Found %1 items older than 24 hours. %2 locations unavailable. Review before selecting; system-protected locations are skipped.</translation>
    </message>
    <message>
        <source>Scan stopped. Partial findings are shown; any pending macOS filesystem check will finish in the background.</source>
        <translation>Scan stopped. Partial findings are shown; any pending filesystem check will finish in the background.</translation>
    </message>
    <message>
        <source>Moved %1 items to Trash. Space is reclaimed when you empty Trash yourself. Restore through Finder if needed.</source>
        <translation>Moved %1 items to Trash. Space is reclaimed when you empty Trash yourself. Restore from the Trash if needed.</translation>
    </message>
    <message>
        <source>Converting privately on your Mac…</source>
        <translation>Converting privately on your computer…</translation>
    </message>
    <message>
        <source>Useful conversions, beautifully simple. Your files never leave your Mac.</source>
        <translation>Useful conversions, beautifully simple. Your files never leave your computer.</translation>
    </message>
    <message>
        <source>FREE TO USE · BUILT FOR YOUR MAC</source>
        <translation>FREE TO USE · BUILT FOR LINUX</translation>
    </message>
    <message>
        <source>This output format is unavailable on this Mac.</source>
        <translation>This output format is unavailable on this computer.</translation>
    </message>
    <message>
        <source>This media cannot be exported by macOS.</source>
        <translation>This media cannot be exported on this computer.</translation>
    </message>
    <message>
        <source> on this Mac.</source>
        <translation> on this computer.</translation>
    </message>
    <message>
        <source>A clearer Mac.</source>
        <translation>A clearer computer.</translation>
    </message>
    <message>
        <source>Scan my Mac</source>
        <translation>Scan my computer</translation>
    </message>
    <message>
        <source>Reveal in Finder</source>
        <translation>Show in Files</translation>
    </message>
    <message>
        <source>Only your selected items will be moved. Nothing is permanently deleted. %1 selected items need careful review, including any possible leftovers or archives. Restore from Finder’s Trash if needed.</source>
        <translation>Only your selected items will be moved. Nothing is permanently deleted. %1 selected items need careful review, including any possible leftovers or archives. Restore from the Trash if needed.</translation>
    </message>
    <message>
        <source>Find these items in Finder’s Trash to restore them. Original locations are shown below.</source>
        <translation>Find these items in the Trash of your file manager to restore them. Original locations are shown below.</translation>
    </message>
</context>
</TS>
