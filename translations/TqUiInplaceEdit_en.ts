<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TqUiInplaceEdit</name>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>构件编辑器启动失败！</source>
        <translation>The family editor failed to start!</translation>
    </message>
    <message>
        <source>查找族App端口失败。</source>
        <translation>Could not find the family editor's port.</translation>
    </message>
    <message>
        <source>族文件已丢失</source>
        <translation>The family file is missing</translation>
    </message>
    <message>
        <source>载至项目</source>
        <translation>Load into Project</translation>
    </message>
    <message>
        <source>CORVID当前没有任何项目，不能被载至项目！</source>
        <translation>CORVID has no project open, so the family cannot be loaded into a project!</translation>
    </message>
    <message>
        <source>加载构件</source>
        <translation>Load Component</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>载入构件</source>
        <translation>Load Component</translation>
    </message>
    <message>
        <source>构件已被载入，是否覆盖？</source>
        <translation>The component is already loaded. Overwrite it?</translation>
    </message>
</context>
</TS>
