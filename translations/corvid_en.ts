<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>corvid</name>
    <message>
        <source>文件太大，无法打开：%1（%2字节，最多%3字节）</source>
        <translation>The file is too large to open: %1 (%2 bytes, at most %3 bytes)</translation>
    </message>
</context>
</TS>
